#include "host/run_output.h"

#include <unistd.h>

#include <cerrno>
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

int check_run_files(Console& con, const std::vector<RunFile>& files) {
  struct Known {
    const RunFile* file;
    HostFileId id;
  };
  std::vector<Known> known;
  known.reserve(files.size());
  for (const RunFile& f : files) {
    if (f.dosName.empty()) continue;
    // A device or pipe is no file that an output could destroy (the null device).
    if (special_file_exists(f.dosName) == 1) continue;
    Known k{&f, {}};
    if ((f.output ? output_id(f.dosName, k.id) : input_id(f.dosName, k.id)) != 0) continue;
    known.push_back(std::move(k));
  }
  for (std::size_t i = 0; i < known.size(); ++i) {
    const RunFile& a = *known[i].file;
    for (std::size_t j = 0; j < i; ++j) {
      const RunFile& b = *known[j].file;
      if (!a.output && !b.output) continue;  // two inputs may be one file
      if (a.output && b.output && a.replaceable && b.replaceable && a.role == b.role) continue;
      if (!same_host_file(known[i].id, known[j].id)) continue;
      const RunFile& out = a.output ? a : b;
      const RunFile& other = a.output ? b : a;
      set_detail(con, "%s = %s is the same file as %s = %s", out.role.c_str(),
                 out.dosName.c_str(), other.role.c_str(), other.dosName.c_str());
      report_run_error(con, kErrOpen);
      return -1;
    }
  }
  return 0;
}

HostFile create_run_output(Console& con, const std::string& dosName, std::size_t bufferSize) {
  RunStop* stop = con.stop;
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
  if (con.stop != nullptr) {
    std::string finalPath;
    if (resolve_output(dosName, finalPath) == 0) {
      if (const PendingOutput* p = pending_by_final(*con.stop, finalPath)) {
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
  RunStop* stop = con.stop;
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
  RunStop* stop = con.stop;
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
  RunStop* stop = con.stop;
  if (stop == nullptr) return;
  for (const PendingOutput& p : stop->outputs) {
    if (!stop->makeOutput && !p.inPlace) stop->temps.remove(p.tempPath);
  }
  stop->outputs.clear();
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
  if (con.stop != nullptr) {
    // The newest output of that stream: a stream's address may be taken again once closed.
    for (auto p = con.stop->outputs.rbegin(); p != con.stop->outputs.rend(); ++p) {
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
