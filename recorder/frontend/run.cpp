#include "frontend/run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>

#include "frontend/banner.h"
#include "config/config.h"
#include "cuesheet/cuesheet.h"
#include "frontend/datafile.h"
#include "frontend/help.h"
#include "frontend/options.h"
#include "frontend/record.h"
#include "frontend/writeloop.h"
#include "common/console.h"
#include "common/input_file.h"

namespace zelk {
namespace {

constexpr char kDefaultProgramName[] = "zelkcdw";

// Reads the whole TOC file into `buffer` (kCueBufferSize bytes). Returns its length, or -1
// after the message.
long read_toc_file(const std::string& name, std::uint8_t* buffer, const Console& io) {
  // Only a regular file: a FIFO would hold the run until someone writes to it.
  FilePtr file;
  std::int64_t size = 0;
  int error = 0;
  if (const int opened = open_input_file(name, file, size, error); opened != kInputOk) {
    print(io.err, "%s: %s\n", name.c_str(), input_problem(opened, error).c_str());
    return -1;
  }
  errno = 0;
  const std::size_t length = std::fread(buffer, 1, kCueBufferSize, file.get());
  if (std::ferror(file.get()) != 0) {
    print(io.err, "%s: %s\n", name.c_str(), std::strerror(errno != 0 ? errno : EIO));
    return -1;
  }
  if (length == kCueBufferSize && std::fgetc(file.get()) != EOF) {
    print(io.out, "Cue Sheet too large\n");
    return -1;
  }
  if (std::ferror(file.get()) != 0) {
    print(io.err, "%s: %s\n", name.c_str(), std::strerror(errno != 0 ? errno : EIO));
    return -1;
  }
  return static_cast<long>(length);
}

bool exists_on_host(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0;
}

// Finds the image file of the prefix and its kind, unless the debug flags name the kind.
// Returns 0, or -1 after the message.
int choose_data_file(const RunSettings& settings, const Console& io, DataFileKind& kind) {
  kind = kKindDsk;
  if ((settings.debugFlags & kDebugNoImageSearch) != 0) {
    if ((settings.debugFlags & kDebugKindDsc) != 0) kind = kKindDsc;
    return 0;
  }
  switch (find_data_file(settings.prefix, kind)) {
    case kFound:
      return 0;
    case kBadLength:
      print(io.out, "Error:Bad data file length\n");
      return -1;
    case kNoDataFile:
      break;
  }
  print(io.out, "Error:Can't open data file\n");
  // Name the files looked for, so that a wrong prefix or extension shows at once.
  print(io.out, "Looked for %s, %s and %s: none exists\n",
        data_file_name(settings.prefix, kKindDsk).c_str(),
        data_file_name(settings.prefix, kKindDsc).c_str(),
        data_file_name(settings.prefix, kKindEmu).c_str());
  const std::string ext = prefix_extension(settings.prefix);
  if (ext.size() == 4 && (ext[1] | 0x20) == 'i' && (ext[2] | 0x20) == 'm' &&
      (ext[3] | 0x20) == 'g') {
    // The builder's image (mine.img) is read under the recorder's own extensions.
    const std::string stem = settings.prefix.substr(0, settings.prefix.size() - ext.size());
    print(io.out,
          "zelkcdw reads the image of a prefix as <prefix>.dsk, .dsc or .emu, beside "
          "<prefix>.toc: for the image %s that kwbpre32 /x wrote with %s.toc, "
          "ln -s %s %s.dsk and run zelkcdw %s\n",
          settings.prefix.c_str(), stem.c_str(), settings.prefix.c_str(), stem.c_str(),
          stem.c_str());
  }
  return -1;
}

// The TOC file as read and, built from it, the finished CDR100 cue sheet.
struct CueSheets {
  std::unique_ptr<std::uint8_t[]> toc;  // kCueBufferSize bytes
  std::size_t tocLength = 0;
  std::unique_ptr<std::uint8_t[]> cue;  // kCueBufferSize bytes
  std::size_t cueLength = 0;
};

// Reads the TOC file and converts it, through the intermediate cue sheet and a disc model
// that lives only for the conversion, into the CDR100 cue sheet with the transfer forms of
// the image kind. Returns 0, or -1 after the messages.
int convert_toc(const std::string& tocName, DataFileKind kind, const Console& io,
                CueSheets& sheets) {
  sheets.cue.reset(new (std::nothrow) std::uint8_t[kCueBufferSize]());
  sheets.toc.reset(new (std::nothrow) std::uint8_t[kCueBufferSize]());
  if (!sheets.cue || !sheets.toc) {
    print(io.out, "Error:Not enough memory\n");
    return -1;
  }
  const long tocLength = read_toc_file(tocName, sheets.cue.get(), io);
  if (tocLength < 0) return -1;
  sheets.tocLength = static_cast<std::size_t>(tocLength);
  std::memcpy(sheets.toc.get(), sheets.cue.get(), sheets.tocLength);

  const std::size_t intermediate =
      toc_to_cue(sheets.cue.get(), sheets.tocLength, kCueBufferSize, io.err);
  if (intermediate == 0) {
    print(io.out, "Cue Sheet intermidiate conversion failed\n");
    return -1;
  }
  const DiscPtr model = cue_parse(sheets.cue.get(), intermediate);
  if (!model) {
    print(io.out, "Cue Sheet parsing failed\n");
    return -1;
  }
  sheets.cueLength = cue_build_cdr100(*model, sheets.cue.get(), kCueBufferSize, io.err);
  if (sheets.cueLength == 0) {
    print(io.out, "Cue Sheet conversion failed\n");
    return -1;
  }
  return apply_transfer_forms(sheets.cue.get(), sheets.cueLength, kind, io.err);
}

}  // namespace

int write_run(int argc, const char* const* argv, const Console& io) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : kDefaultProgramName;
  // --help and --version answer before the banner, as Linux programs do.
  const InfoRequest request = info_request(argc, argv);
  if (request == InfoRequest::kPrintHelp) print_help(io.out);
  if (request == InfoRequest::kPrintVersion) print_version(io.out);
  if (request != InfoRequest::kNone) return 0;
  print_banner(io.err, kProductName, kVersion, kRelease, kYear, kHolder, kBuildDate, kBuildTime);
  // The state of the run below the front end: the driver, the SCSI layers, the clock and the
  // configuration file. movan.cnf is looked for beside the program; a missing file only
  // matters when the SCSI ID has to come from it.
  YcdDriver drive;
  drive.scsi.mgr.messages = io.err;
  (void)cnf_set_path(drive.config, program_location(program).c_str(), nullptr);

  RunSettings settings;
  std::string problem;
  if (parse_command_line(argc, argv, settings, problem) != 0) {
    if (!problem.empty()) print(io.err, "%s\n", problem.c_str());
    print_usage(io.err, program);
    return -1;
  }
  // A prefix as tab completion gives it names the TOC file or the image itself.
  const std::string given = settings.prefix;
  if (cut_file_extension(settings.prefix, exists_on_host)) {
    print(io.err, "zelkcdw: %s read as the file prefix %s\n", given.c_str(),
          settings.prefix.c_str());
  }

  const std::int64_t openFlags = open_flags_for(settings.speed, settings.testMode);
  if (openFlags < 0) {
    print(io.out, "Error:Bad speed value %d\n", settings.speed);
    return -1;
  }
  print(io.out, "Speed:x%d", settings.speed);
  print(io.out, settings.testMode ? "\t[Test mode]\n" : "\n");

  DataFileKind kind = kKindDsk;
  if (choose_data_file(settings, io, kind) != 0) return -1;

  CueSheets sheets;
  if (convert_toc(toc_file_name(settings.prefix), kind, io, sheets) != 0) return -1;
  if ((settings.debugFlags & kDebugDumpAndStop) != 0) {
    print_dumps(io.out, sheets.toc.get(), sheets.tocLength, sheets.cue.get(), sheets.cueLength);
    return -1;
  }

  // The disc model of the finished cue sheet drives the write loop.
  const DiscPtr plan = cue_parse(sheets.cue.get(), sheets.cueLength);
  if (!plan) {
    print(io.out, "Cue Sheet parsing failed\n");
    return -1;
  }

  const RecordJob job{io.out,
                      io.err,
                      settings.scsiId,
                      static_cast<std::uint32_t>(openFlags),
                      kind,
                      data_file_name(settings.prefix, kind),
                      sheets.toc.get(),
                      sheets.tocLength,
                      sheets.cue.get(),
                      sheets.cueLength,
                      plan.get()};
  // A SCSI manager that writes files of its own (the emulator's output and log) must not
  // write over a file of the run.
  drive.scsi.mgr.inputs = {toc_file_name(settings.prefix), job.imageName};
  if (!cnf_path(drive.config).empty()) drive.scsi.mgr.inputs.push_back(cnf_path(drive.config));
  return record_disc(job, drive);
}

}  // namespace zelk
