#include "host/run_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/stop.h"

namespace kwb {
namespace {

PendingOutput* pending_by_final(RunStop& stop, const std::string& finalPath) {
  for (PendingOutput& p : stop.outputs) {
    if (p.finalPath == finalPath) return &p;
  }
  return nullptr;
}

// Removes the pending output `p` and, once it is gone, forgets its temporary name.
void discard_pending(RunStop& stop, FileSystem& files, const PendingOutput& p) {
  files.discard(p);
  if (p.registered) stop.temps.forget(p.tempPath);
}

// Drops an earlier pending output of the final name `finalPath`: the new one replaces it.
void drop_pending(RunStop& stop, FileSystem& files, const std::string& finalPath) {
  for (std::size_t i = 0; i < stop.outputs.size(); ++i) {
    if (stop.outputs[i].finalPath != finalPath) continue;
    discard_pending(stop, files, stop.outputs[i]);
    stop.outputs.erase(stop.outputs.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Registers the pending output `p` (made with the stop signals held, so that no interrupt
// comes between its making and its registering).
void add_pending(RunStop& stop, FileSystem& files, PendingOutput p) {
  drop_pending(stop, files, p.finalPath);
  if (p.registered) stop.temps.add(p.tempPath);
  stop.outputs.push_back(std::move(p));
}

// Puts right what builds that are gone left in the directory `dir`, which the run has just
// locked: no build that lives writes there, so every commit record there is a dead build's
// (killed during its commit), and every hidden temporary of an output that no record names.
// The commits are completed first, then the temporaries removed: one line says which
// outputs were put in place, one what was removed.
void sweep_locked_directory(Console& con, const std::string& dir) {
  SweptFiles swept;
  if (sweep_left_outputs(dir, swept) != 0) return;
  if (!swept.completed.empty()) {
    std::string finals;
    for (const std::string& name : swept.completed) {
      finals += (finals.empty() ? "" : ", ") + name;
    }
    print_text(con, "completed the commit of an interrupted build in %s: %s\n", dir.c_str(),
               finals.c_str());
  }
  if (swept.names.empty()) return;
  std::string names;
  for (const std::string& name : swept.names) names += (names.empty() ? "" : ", ") + name;
  print_text(con, "removed what an interrupted build left in %s: %s (%lld bytes)\n", dir.c_str(),
             names.c_str(), static_cast<long long>(swept.bytes));
}

// Locks the directories of the outputs `finals` (host paths) for the run `stop`, in the
// order of their device and inode, waiting for a build that holds one. Directories locked
// before stay locked.
void lock_output_directories(Console& con, RunStop& stop, const std::vector<std::string>& finals) {
  struct Dir {
    dev_t device;
    ino_t inode;
    std::string path;
  };
  std::vector<Dir> dirs;
  for (const std::string& final : finals) {
    const std::size_t cut = final.rfind('/');
    std::string dir = cut == std::string::npos ? std::string(".") : final.substr(0, cut + 1);
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    bool known = false;
    for (const Dir& d : dirs) known = known || (d.device == st.st_dev && d.inode == st.st_ino);
    // A directory the run holds already (the files of a run may be checked more than once).
    for (const int fd : stop.locks) {
      struct stat held{};
      known = known || (::fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
                        held.st_ino == st.st_ino);
    }
    if (!known) dirs.push_back(Dir{st.st_dev, st.st_ino, std::move(dir)});
  }
  std::sort(dirs.begin(), dirs.end(), [](const Dir& a, const Dir& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  for (const Dir& d : dirs) {
    const int fd = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // a directory that cannot be read is no place of a lock
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        print_text(con, "waiting for the build that writes into %s\n", d.path.c_str());
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
    }
    stop.locks.push_back(fd);
    sweep_locked_directory(con, d.path);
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
  std::optional<RunFile> pipe;  // the first output that is a pipe or socket
  walk([&](const RunFile& f) {
    if (f.dosName.empty()) return;
    const std::size_t here = place++;
    if (f.output && !pipe && pipe_or_socket_exists(f.dosName) == 1) {
      pipe = f;
      return;
    }
    // A device is no file that an output could destroy (the null device).
    if (!f.output || special_file_exists(f.dosName) == 1) return;
    HostFileId id;
    if (output_id(f.dosName, id) != 0) return;
    outputs.push_back(KnownOutput{here, f, std::move(id)});
  });

  if (RunStop* stop = run_stop(con); stop != nullptr && stop->lockOutputs) {
    std::vector<std::string> finals;
    for (const KnownOutput& o : outputs) {
      std::string final;
      if (resolve_output(o.file.dosName, final) == 0) finals.push_back(std::move(final));
    }
    lock_output_directories(con, *stop, finals);
  }
  if (pipe) {
    // Written, a pipe waits for a reader for ever or takes the bytes away: refused before
    // anything is written.
    set_detail(con, "%s = %s is a pipe or socket, not a file", pipe->role.c_str(),
               pipe->dosName.c_str());
    report_run_error(con, kErrOpen);
    return -1;
  }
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
  // An input exists, so it can only be an output that exists: their inodes. Without any
  // (a fresh build) no input is looked up.
  std::vector<std::uint64_t> inodes;
  for (const KnownOutput& o : outputs) {
    if (o.id.exists) inodes.push_back(o.id.inode);
  }
  std::sort(inodes.begin(), inodes.end());
  if (!inodes.empty()) {
    // The inputs are many, often of a few directories: their look-ups share the listings,
    // which also tell, for most, that their inode is none of the outputs' without a status.
    HostNames names;
    place = 0;
    walk([&](const RunFile& f) {
      if (f.dosName.empty()) return;
      const std::size_t here = place++;
      // No clash of this input can come before the one already found.
      if (f.output || here > first.later) return;
      HostFileId id;
      // None, a device or pipe, or none of the outputs.
      if (names.input_id_among(f.dosName, inodes, id) != 0) return;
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

OutputFile create_run_output(Console& con, const std::string& dosName, std::size_t bufferSize) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return OutputFile(create_output(dosName, false, bufferSize));
  HostFileSystem host;
  FileSystem& files = run_file_system(con, host);
  PendingOutput pending;
  StopSignalsHeld held;  // made and registered as one step
  OutputFile f = files.create_beside(dosName, bufferSize, pending);
  if (!f) return f;
  add_pending(*stop, files, std::move(pending));
  return f;
}

int run_output_path(Console& con, const std::string& dosName, std::string& hostPath) {
  if (RunStop* stop = run_stop(con)) {
    HostFileSystem host;
    std::string finalPath;
    if (run_file_system(con, host).output_name(dosName, finalPath) == 0) {
      if (const PendingOutput* p = pending_by_final(*stop, finalPath)) {
        hostPath = p->tempPath;
        return 0;
      }
    }
  }
  return resolve_existing(dosName, hostPath);
}

OutputFile reopen_run_output(Console& con, const std::string& dosName) {
  std::string path;
  if (run_output_path(con, dosName, path) != 0) return {};
  HostFileSystem host;
  return run_file_system(con, host).reopen_output(path);
}

std::unique_ptr<InputFile> read_run_output(Console& con, const std::string& dosName) {
  std::string path;
  if (run_output_path(con, dosName, path) != 0) return nullptr;
  HostFileSystem host;
  return run_file_system(con, host).open_found(path);
}

int link_run_output(Console& con, const std::string& dosName, const std::string& linkName) {
  PendingOutput of;
  if (run_output_path(con, dosName, of.tempPath) != 0) return -1;
  RunStop* stop = run_stop(con);
  if (stop != nullptr) {
    // A pending output may be a file without a name, which only its descriptor links.
    HostFileSystem host;
    std::string finalPath;
    if (run_file_system(con, host).output_name(dosName, finalPath) == 0) {
      if (const PendingOutput* p = pending_by_final(*stop, finalPath)) of = *p;
    }
  }
  if (stop == nullptr) {
    std::string to;
    if (resolve_output(linkName, to) != 0) return -1;
    ::unlink(to.c_str());
    return ::link(of.tempPath.c_str(), to.c_str()) == 0 ? 0 : -1;
  }
  HostFileSystem host;
  FileSystem& files = run_file_system(con, host);
  PendingOutput link;
  StopSignalsHeld held;  // made and registered as one step
  if (files.link_beside(of, linkName, link) != 0) return -1;
  add_pending(*stop, files, std::move(link));
  return 0;
}

void drop_run_output(Console& con, const std::string& dosName) {
  static_cast<void>(discard_run_output(con, dosName));
}

namespace {

// Reports the output `p` that could not be put into place (its cause from errno) and removes
// it.
void give_up_output(Console& con, RunStop& stop, FileSystem& files, const PendingOutput& p) {
  const int error = errno;
  set_detail(con, "file = %s", p.finalPath.c_str());
  report_run_error(con, kErrWrite);
  report_output_cause(con, p.finalPath, error);
  discard_pending(stop, files, p);
}

}  // namespace

int commit_run_outputs(Console& con) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return 0;
  HostFileSystem host;
  FileSystem& files = run_file_system(con, host);
  StopSignalsHeld held;  // no stop signal splits the set
  int result = 0;
  // Each output gets its name on disk first, so that the renames follow one another: a
  // build killed between them (no stop signal comes there) leaves the fewest files mixed.
  std::vector<PendingOutput> ready;
  ready.reserve(stop->outputs.size());
  for (PendingOutput& p : stop->outputs) {
    if (files.prepare_commit(p) != 0) {
      give_up_output(con, *stop, files, p);
      result = -1;
      continue;
    }
    if (p.registered) stop->temps.add(p.tempPath);
    ready.push_back(p);
  }
  // The record of the renames is written before the first of them: a build killed
  // among them is completed by the next build into the directory. A record that cannot be
  // written leaves the commit as it was without one.
  files.begin_commit(ready);
  for (const PendingOutput& p : ready) {
    if (files.commit(p) != 0) {
      give_up_output(con, *stop, files, p);
      result = -1;
      continue;
    }
    if (p.registered) stop->temps.forget(p.tempPath);
  }
  files.end_commit();
  stop->outputs.clear();
  return result;
}

void discard_run_outputs(Console& con) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return;
  HostFileSystem host;
  FileSystem& files = run_file_system(con, host);
  StopSignalsHeld held;
  for (const PendingOutput& p : stop->outputs) discard_pending(*stop, files, p);
  stop->outputs.clear();
}

int discard_run_output(Console& con, const std::string& dosName) {
  RunStop* stop = run_stop(con);
  if (stop == nullptr) return -1;
  HostFileSystem host;
  FileSystem& files = run_file_system(con, host);
  std::string finalPath;
  if (files.output_name(dosName, finalPath) != 0) return -1;
  StopSignalsHeld held;  // given up as one step
  for (const PendingOutput& p : stop->outputs) {
    if (p.finalPath != finalPath || p.inPlace) continue;
    drop_pending(*stop, files, finalPath);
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
