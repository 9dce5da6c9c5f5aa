#include "tests/disc_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/image_walker.h"

namespace kwbtest {
namespace {

// An exclusive lock on a file, held while the object lives (released when the process ends
// in any case).
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// The shared folder `folder`, made by `make` when it is not there yet (see
// shared_made_folder). Empty (the failure reported) when it could not be made.
std::string made_under_lock(const std::string& folder, const std::string& name,
                            const std::function<bool(const Workspace&)>& make) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  const FileLock lock(folder + ".lock");
  if (!lock.locked()) {
    ADD_FAILURE() << "cannot lock " << folder << ".lock";
    return "";
  }
  if (std::filesystem::exists(folder)) return folder;
  const Workspace fresh(name + "-new");
  if (!make(fresh)) return "";
  if (::rename(fresh.dir.c_str(), folder.c_str()) != 0) {
    ADD_FAILURE() << "cannot rename " << fresh.dir << " to " << folder;
    return "";
  }
  return folder;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The host path in `dir` of an output named `dosName` by a script: separators as on Linux,
// the last component lower-cased as the builder creates it. Empty for a name the helper does
// not follow (a drive prefix, a macro).
std::string output_path(const std::string& dir, std::string dosName) {
  if (dosName.empty() || dosName.find_first_of(":[") != std::string::npos) return {};
  for (char& c : dosName) {
    if (c == '\\') c = '/';
  }
  const std::size_t cut = dosName.rfind('/') + 1;
  dosName = dosName.substr(0, cut) + lower(dosName.substr(cut));
  return dosName[0] == '/' ? dosName : dir + "/" + dosName;
}

// A disc image or session image file that a run of kwbpre32 may write, with what the file
// was before the run.
struct BuiltImage {
  std::string path;
  std::int32_t firstFrame = 0;  // 150 for a session image file (it begins at LSN 0)
  bool existed = false;
  struct stat before {};
};

// The images that the run `args` in `dir` may write: the `Disc` image (unless /p) and the
// `Session` image files of its script, as read from the script's own lines; and whether
// the Mode 1 and Form 1 sectors carry P and Q parity (no /n, or /e after it).
std::vector<BuiltImage> images_of_run(const std::string& dir, const std::vector<std::string>& args,
                                      bool& withEcc) {
  std::vector<BuiltImage> images;
  withEcc = true;
  bool buildImage = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
    if (c == 'n') withEcc = false;
    if (c == 'e') withEcc = true;
    if (c == 'p') buildImage = false;
  }
  if (args.empty()) return images;
  std::string script = args[0];
  const std::string path = dir + "/" + script;
  if (lower(script).ends_with(".scr")) {
    // the script itself
  } else if (std::filesystem::is_regular_file(path)) {
    // A project file: its SCR key names the script.
    std::stringstream in(testutil::read_file(path));
    std::string key, value;
    std::string named;
    while (in >> key >> value) {
      if (key == "SCR") named = value;
    }
    script = named.empty() ? script.substr(0, script.find('.')) + ".scr" : named;
  } else {
    script = script.substr(0, script.find('.')) + ".scr";
  }
  const std::string scriptPath = output_path(dir, script);
  std::string text;
  if (!scriptPath.empty() && std::filesystem::is_regular_file(scriptPath)) {
    text = testutil::read_file(scriptPath);
  } else if (std::filesystem::is_regular_file(dir + "/" + script)) {
    text = testutil::read_file(dir + "/" + script);
  }
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::string word, type, name;
    words >> word;
    if (word == "Disc" && words >> name && buildImage) {
      images.push_back(BuiltImage{output_path(dir, name), 0});
    } else if (word == "Session" && words >> type >> name) {
      images.push_back(BuiltImage{output_path(dir, name), 150});
    }
  }
  for (BuiltImage& image : images) {
    image.existed = !image.path.empty() && ::stat(image.path.c_str(), &image.before) == 0;
  }
  return images;
}

bool changed(const BuiltImage& image) {
  struct stat now {};
  if (image.path.empty() || ::stat(image.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
    return false;
  }
  if (!image.existed) return true;
  return now.st_ino != image.before.st_ino || now.st_size != image.before.st_size ||
         now.st_mtim.tv_sec != image.before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != image.before.st_mtim.tv_nsec;
}

// Every sector of every image the run wrote, checked (image_walker.h): a fault is a failure
// of the test that made the run.
void check_built_images(const std::vector<BuiltImage>& images, bool withEcc) {
  for (const BuiltImage& image : images) {
    if (!changed(image)) continue;
    const WalkResult walk = walk_image(testutil::read_file(image.path), withEcc, image.firstFrame);
    if (walk.errors.empty()) continue;
    ADD_FAILURE() << image.path << ": " << walk.errors.size() << " sector faults, the first: "
                  << walk.errors.front();
  }
}

}  // namespace

std::string pattern(std::size_t n, std::uint32_t seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

Workspace::Workspace(const std::string& name) : dir(testutil::scratch_dir(name)) {}

void Workspace::put(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = path(name);
  std::filesystem::create_directories(p.parent_path());
  testutil::write_file(p.string(), bytes);
}

std::string Workspace::get(const std::string& name) const {
  return testutil::read_file(path(name));
}

bool Workspace::has(const std::string& name) const { return testutil::file_exists(path(name)); }

testutil::RunResult Workspace::kwb(const std::vector<std::string>& args) const {
  bool withEcc = true;
  const std::vector<BuiltImage> images = images_of_run(dir, args, withEcc);
  testutil::RunResult r = testutil::run_program(kwbpre32_path(), args, dir);
  check_built_images(images, withEcc);
  return r;
}

testutil::RunResult Workspace::sh(const std::string& shellCommand) const {
  return testutil::run_program("/bin/sh", {"-c", shellCommand}, dir);
}

std::string kwbpre32_path() { return KWBPRE32_PATH; }

std::string tool(const std::string& name) { return testutil::find_command(name); }

testutil::RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                             const std::string& cwd) {
  // The fixed time zone and locale keep dates and messages in the form the tests search for.
  return testutil::run_program(tool(name), args, cwd, {{"TZ", "UTC"}, {"LC_ALL", "C"}});
}

std::string screen(const testutil::RunResult& r) { return testutil::apply_carriage_returns(r.out); }

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // When one string is a prefix of the other, the position reported is the shorter size.
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

std::string supplementary_as_primary(const std::string& volume, int svdLsn) {
  std::string copy = volume;
  std::string svd = volume.substr(static_cast<std::size_t>(svdLsn) * 2048, 2048);
  svd[0] = 1;                                 // a primary descriptor
  svd[7] = 0;                                 // no volume flags
  for (int i = 88; i < 120; ++i) svd[i] = 0;  // no escape sequences
  // One sector replaces one sector, so every later LSN keeps its place.
  copy.replace(16 * 2048, 2048, svd);
  return copy;
}

bool make_mpeg_streams(const Workspace& ws, int seconds) {
  const std::string d = std::to_string(seconds);
  const bool made = run_side_by_side(
      ws, {"ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001:duration=" + d +
               " -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680"
               " -f mpeg1video v.m1v",
           "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
               " -ac 2 a44.wav && twolame -b 224 a44.wav a.mp2 >/dev/null 2>&1"});
  if (!made) return false;
  ws.put("v.m1v", ws.get("v.m1v") + std::string("\x00\x00\x01\xb7", 4));
  return true;
}

bool run_side_by_side(const Workspace& ws, const std::vector<std::string>& commands) {
  std::string script;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    const std::string n = std::to_string(k);
    script += "( " + commands[k] + " ) 2> .job" + n + ".err; echo $? > .job" + n + ".status & ";
  }
  const testutil::RunResult r = ws.sh(script + "wait");
  bool ok = r.exitCode == 0;
  if (!ok) ADD_FAILURE() << "the jobs did not run: " << r.err;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    const std::string n = std::to_string(k);
    const std::string status = ws.has(".job" + n + ".status") ? ws.get(".job" + n + ".status") : "";
    if (status != "0\n") {
      ADD_FAILURE() << commands[k] << "\n" << ws.get(".job" + n + ".err");
      ok = false;
    }
    std::remove(ws.path(".job" + n + ".err").c_str());
    std::remove(ws.path(".job" + n + ".status").c_str());
  }
  return ok;
}

const std::string& shared_made_folder(const char* envVar, const std::string& name,
                                      const std::function<bool(const Workspace&)>& make) {
  // One folder a name for the process's life; the workspaces made without the variable live
  // as long (their folders are removed when the process ends).
  static std::mutex mutex;
  static std::map<std::string, std::string> folders;
  static std::vector<std::unique_ptr<Workspace>> own;
  const std::lock_guard<std::mutex> hold(mutex);
  const auto known = folders.find(name);
  if (known != folders.end()) return known->second;
  std::string folder;
  const char* shared = std::getenv(envVar);
  if (shared != nullptr && *shared != '\0') {
    folder = made_under_lock(shared, name, make);
  } else {
    own.push_back(std::make_unique<Workspace>(name));
    if (make(*own.back())) folder = own.back()->dir;
  }
  return folders.emplace(name, folder).first->second;
}

}  // namespace kwbtest
