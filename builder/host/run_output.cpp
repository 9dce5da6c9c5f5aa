#include "host/run_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/stop.h"

namespace kwb {
namespace {

PendingOutput* pending_by_final(RunStop& stop, const std::string& finalPath) {
  for (PendingOutput& p : stop.outputs) {
    if (p.finalPath == finalPath) return &p;
  }
  return nullptr;
}

// Drops an earlier pending output of the host path `finalPath`: the new one replaces it.
void drop_pending(RunStop& stop, const std::string& finalPath) {
  for (std::size_t i = 0; i < stop.outputs.size(); ++i) {
    if (stop.outputs[i].finalPath != finalPath) continue;
    if (!stop.makeOutput && !stop.outputs[i].inPlace) stop.temps.remove(stop.outputs[i].tempPath);
    stop.outputs.erase(stop.outputs.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

}  // namespace

int check_run_files(Console& con, const RunFileWalk& walk) {
  // The outputs, with their places in the walk. Outputs are few; inputs are compared with
  // them as the second walk meets them, so no list of the inputs is made.
  struct KnownOutput {
    std::size_t place;
    RunFile file;
    HostFileId id;
  };
  std::vector<KnownOutput> outputs;
  std::size_t place = 0;
  walk([&](const RunFile& f) {
    if (f.dosName.empty()) return;
    const std::size_t here = place++;
    // A device or pipe is no file that an output could destroy (the null device).
    if (!f.output || special_file_exists(f.dosName) == 1) return;
    HostFileId id;
    if (output_id(f.dosName, id) != 0) return;
    outputs.push_back(KnownOutput{here, f, std::move(id)});
  });

  // The first clash: the pair whose later file comes first, then whose earlier file does.
  struct Clash {
    std::size_t later = SIZE_MAX;
    std::size_t earlier = SIZE_MAX;
    const RunFile* output = nullptr;
    RunFile other;
  } first;
  const auto note = [&](std::size_t a, std::size_t b, const RunFile& output, const RunFile& other) {
    const std::size_t later = std::max(a, b);
    const std::size_t earlier = std::min(a, b);
    if (later > first.later || (later == first.later && earlier >= first.earlier)) return;
    first.later = later;
    first.earlier = earlier;
    first.output = &output;
    first.other = other;
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const RunFile& a = outputs[i].file;
      const RunFile& b = outputs[j].file;
      if (a.replaceable && b.replaceable && a.role == b.role) continue;
      if (!same_host_file(outputs[i].id, outputs[j].id)) continue;
      note(outputs[i].place, outputs[j].place, a, b);
    }
  }
  if (!outputs.empty()) {
    // The inputs are many, often of a few directories: their look-ups share the listings.
    HostNames names;
    place = 0;
    walk([&](const RunFile& f) {
      if (f.dosName.empty()) return;
      const std::size_t here = place++;
      // No clash of this input can come before the one already found.
      if (f.output || here > first.later) return;
      HostFileId id;
      if (names.input_id(f.dosName, id) != 0) return;  // none, or a device or pipe
      for (const KnownOutput& o : outputs) {
        if (same_host_file(o.id, id)) note(o.place, here, o.file, f);
      }
    });
  }
  if (first.output == nullptr) return 0;
  // Of two outputs, the later one is reported as the output.
  set_detail(con, "%s = %s is the same file as %s = %s", first.output->role.c_str(),
             first.output->dosName.c_str(), first.other.role.c_str(), first.other.dosName.c_str());
  report_run_error(con, kErrOpen);
  return -1;
}

int check_run_files(Console& con, const std::vector<RunFile>& files) {
  return check_run_files(con, [&files](const RunFileVisitor& visit) {
    for (const RunFile& f : files) visit(f);
  });
}

HostFile create_run_output(Console& con, const std::string& dosName, std::size_t bufferSize) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return create_output(dosName, false, bufferSize);
  std::string finalPath;
  if (stop->makeOutput) {
    if (resolve_output(dosName, finalPath) != 0) return {};
    drop_pending(*stop, finalPath);
    std::string reopen;
    const int fd = stop->makeOutput(finalPath, reopen);
    if (fd < 0) return {};
    HostFile f = output_from_descriptor(fd, bufferSize);
    if (f) stop->outputs.push_back(PendingOutput{reopen, finalPath, f.get(), false});
    return f;
  }
  // A device or pipe (the null device) is written as it is: it cannot be replaced by a file.
  if (resolve_output(dosName, finalPath) == 0 && special_file_exists(finalPath) == 1) {
    HostFile f = create_output(dosName, false, bufferSize);
    if (f) stop->outputs.push_back(PendingOutput{finalPath, finalPath, f.get(), true});
    return f;
  }
  std::string tempPath;
  StopSignalsHeld held;  // made and registered as one step
  HostFile f = create_output_beside(dosName, tempPath, finalPath, bufferSize);
  if (!f) return f;
  drop_pending(*stop, finalPath);
  stop->temps.add(tempPath);
  stop->outputs.push_back(PendingOutput{tempPath, finalPath, f.get(), false});
  return f;
}

int run_output_path(Console& con, const std::string& dosName, std::string& hostPath) {
  if (RunStop* stop = run_stop(con)) {
    std::string finalPath;
    if (resolve_output(dosName, finalPath) == 0) {
      if (const PendingOutput* p = pending_by_final(*stop, finalPath)) {
        hostPath = p->tempPath;
        return 0;
      }
    }
  }
  return resolve_existing(dosName, hostPath);
}

int link_run_output(Console& con, const std::string& dosName, const std::string& linkName) {
  std::string from;
  if (run_output_path(con, dosName, from) != 0) return -1;
  RunStop* stop = run_stop(con);
  std::string to;
  if (resolve_output(linkName, to) != 0) return -1;
  if (stop == nullptr || stop->makeOutput) {
    if (stop != nullptr) return -1;  // an in-memory file has no second name
    ::unlink(to.c_str());
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : -1;
  }
  // A second name beside the final one, made from a unique temporary name that is taken
  // over: link() does not replace, so the temporary file is made and then removed first.
  std::string tempPath, finalPath;
  StopSignalsHeld held;  // made and registered as one step
  {
    HostFile placeholder = create_output_beside(linkName, tempPath, finalPath, 0);
    if (!placeholder) return -1;
  }
  ::unlink(tempPath.c_str());
  if (::link(from.c_str(), tempPath.c_str()) != 0) return -1;
  drop_pending(*stop, finalPath);
  stop->temps.add(tempPath);
  stop->outputs.push_back(PendingOutput{tempPath, finalPath});
  return 0;
}

int commit_run_outputs(Console& con) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return 0;
  int result = 0;
  for (const PendingOutput& p : stop->outputs) {
    if (stop->makeOutput || p.inPlace) continue;
    // An earlier file of that name is set aside and deleted in the background, so that
    // replacing an output costs no more than writing a new one.
    if (rename_replacing(p.tempPath, p.finalPath) != 0) {
      const int error = errno;
      set_detail(con, "file = %s", p.finalPath.c_str());
      report_run_error(con, kErrWrite);
      report_output_cause(con, p.finalPath, error);
      stop->temps.remove(p.tempPath);
      result = -1;
      continue;
    }
    stop->temps.forget(p.tempPath);
  }
  stop->outputs.clear();
  return result;
}

void discard_run_outputs(Console& con) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return;
  for (const PendingOutput& p : stop->outputs) {
    if (!stop->makeOutput && !p.inPlace) stop->temps.remove(p.tempPath);
  }
  stop->outputs.clear();
}

int discard_run_output(Console& con, const std::string& dosName) {
  RunStop* stop = run_stop(con);
  std::string finalPath;
  if (stop == nullptr || resolve_output(dosName, finalPath) != 0) return -1;
  for (const PendingOutput& p : stop->outputs) {
    if (p.finalPath != finalPath || p.inPlace) continue;
    drop_pending(*stop, finalPath);
    return 0;
  }
  return -1;
}

void stop_on_write_failure(Console& con, const std::string& name) {
  const int error = errno;
  set_detail(con, "file = %s: %s", name.c_str(),
             error != 0 ? std::strerror(error) : "not all bytes were written");
  report_run_error(con, kErrWrite);
  stop_run(con, 1);
}

void stop_on_stream_failure(Console& con, std::FILE* out) {
  const int error = errno;
  std::string name = "(output)";
  if (RunStop* stop = run_stop(con)) {
    // The newest output of that stream: a stream's address may be taken again once closed.
    for (auto p = stop->outputs.rbegin(); p != stop->outputs.rend(); ++p) {
      if (p->stream == out) {
        name = p->finalPath;
        break;
      }
    }
  }
  errno = error;
  stop_on_write_failure(con, name);
}

void report_output_cause(Console& con, const std::string& name, int error) {
  if (error == 0) return;
  print_text(con, "%s: %s\n", name.c_str(), std::strerror(error));
}

}  // namespace kwb
