/*
 * These helpers give a test its surroundings: captured streams, scratch directories, files,
 * environment changes and child processes. run_program starts a child and collects both its
 * outputs until they close, then its exit status. Scratch directories are recorded in a
 * process-wide list that an exit handler empties from disk. The command lookups build on
 * find_command, which reads PATH anew on each call.
 */
#include "testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

// file_ is declared last in the class, so the initialisers of data_ and size_ have run before
// open_memstream receives their addresses.
MemoryStream::MemoryStream() : file_(::open_memstream(&data_, &size_)) {}

MemoryStream::~MemoryStream() {
  // The stream must be closed before the buffer is freed, because closing may still write to it.
  if (file_ != nullptr) std::fclose(file_);
  std::free(data_);
}

std::string MemoryStream::text() {
  // data_ and size_ are up to date only after a flush, and the buffer may have moved since the
  // last one.
  std::fflush(file_);
  return data_ != nullptr ? std::string(data_ + mark_, size_ - mark_) : std::string();
}

void MemoryStream::clear() {
  std::fflush(file_);
  // Nothing is erased; text() merely starts from this mark.
  mark_ = size_;
}

namespace {

// The scratch directories of this test process. They are removed when the process ends, so
// that repeated runs do not fill the disk with images; KWB_KEEP_TEST_TMP keeps them for a
// look after a failure. A forked child (a death test) leaves them to the process that made
// them.
std::vector<std::filesystem::path>& scratch_dirs() {
  static std::vector<std::filesystem::path> dirs;
  return dirs;
}

pid_t& scratch_owner() {
  static pid_t owner = 0;
  return owner;
}

void remove_scratch_dirs() {
  if (std::getenv("KWB_KEEP_TEST_TMP") != nullptr || ::getpid() != scratch_owner()) return;
  std::error_code ec;
  for (const std::filesystem::path& dir : scratch_dirs()) std::filesystem::remove_all(dir, ec);
}

}  // namespace

std::string scratch_dir(const std::string& name) {
  const char* base = std::getenv("KWB_TEST_TMP");
  std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
  // The process id keeps test programs running in parallel apart. Within one process, a second
  // call with the same name empties the first directory.
  std::filesystem::path dir = root / (name + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The handler is registered once, for the first directory. This call also constructs the static
  // list before atexit, so the list is destroyed only after the handler has used it.
  if (scratch_dirs().empty()) {
    scratch_owner() = ::getpid();
    std::atexit(remove_scratch_dirs);
  }
  scratch_dirs().push_back(dir);
  return dir.string();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened yields an empty string, not an exception.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // Exit codes 126 and 127 report a failed chdir and a failed exec. _exit skips the exit
    // handlers and stdio buffers inherited from the test process.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null and does not search PATH. A relative program path is resolved
    // after the chdir above.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  // Both pipes are watched together: if one were read to its end first, a child filling the other
  // would block, and neither side would go on.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a closed pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// "abc\rX\n" gives "Xbc\n": a return moves the column back without erasing, and a newline emits
// the whole line wherever the column stands.
std::string apply_carriage_returns(const std::string& text) {
  std::string result;
  std::string line;
  std::size_t col = 0;
  for (char c : text) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      result += line;
      result += '\n';
      line.clear();
      col = 0;
    } else {
      if (col < line.size()) {
        line[col] = c;
      } else {
        line += c;
      }
      ++col;
    }
  }
  return result + line;
}

ScopedEnv::ScopedEnv(const char* name, const char* value, void (*changed)())
    : name_(name), changed_(changed) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied, since the pointer from getenv may not survive the setenv or unsetenv below.
  if (had_) old_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
  if (changed_ != nullptr) changed_();
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
  if (changed_ != nullptr) changed_();
}

std::string find_command(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    // The first executable match in PATH order wins; empty PATH entries are skipped.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool have_command(const std::string& name) { return !find_command(name).empty(); }

bool oracle_tools_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::string missing_commands(const std::vector<std::string>& names) {
  std::string missing;
  for (const std::string& name : names) {
    if (have_command(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  return missing;
}

}  // namespace testutil
