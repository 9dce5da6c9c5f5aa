// Builds that are stopped at random moments: kwbpre32 runs /x builds of a small disc again and
// again, alternating between two versions of it, and each run gets SIGINT, SIGTERM or SIGKILL
// after a random delay (some end before it). After each run the outputs (disc image, RTI file
// and every interchange file) must all be of one version, the one before the run or the one
// it built, and no hidden file of a build may be left: none after a run that a stop signal
// ended or that ended by itself.
//
// A build killed (SIGKILL) during its commit may leave the outputs mixed, with its commit
// record beside them: the next build into the directory completes that commit once it holds
// the directory's lock, before it writes anything. So after SIGKILL the set is judged as that
// next build finds it: a probe build runs that takes the lock (its RTI file is in the same
// directory), puts right what the killed build left, and then stops at once, before it makes
// any output, since its disc image is a pipe (refused as an output). After the probe the set
// must be all old or all new and no hidden file may be left.
//
//   kwb_signal_race KWBPRE32 [ROUNDS [SEED [SIGNALS]]]
//
// SIGNALS: the signals sent, of INT, TERM and KILL, joined by commas (default all three).
//
// Prints the count of each kind of ending and of each fault found; exits 0 when there was none.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* const kOutputs[] = {"race.img",    "disc.rti",    "race.bin",    "race-cd.img",
                                "race.cue",    "race-cd.ccd", "race-cd.sub", "race.iso",
                                "race.toc"};

std::string read_file(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The script of version `v` (0 or 1): one Mode 1 track of one small file, a.bin or b.bin.
std::string script(int v) {
  return std::string("Disc race.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n"
                     "    Track MODE1\n      Volume ISO9660 race.tr0\n"
                     "        PrimaryVolume 16\n"
                     "          VolumeCreationDate 22/12/2026 10:00:00:00:0\n"
                     "          VolumeModificationDate 22/12/2026 10:00:00:00:0\n"
                     "        EndPrimaryVolume\n      EndVolume\n"
                     "      File A.DAT\n        RecordingDate 22/12/2026 10:00:00:00:0\n"
                     "        FileSource ") +
         (v == 0 ? "a.bin" : "b.bin") +
         "\n        EndFileSource\n      EndFile\n    EndTrack\n    LeadOut MODE1\n"
         "    EndLeadOut\n  EndSession\nEndDisc\n";
}

// The probe's script: its disc image probe.img is a pipe, which the output check refuses
// after it has locked the directory of the probe's RTI file, probe.rti.
const char kProbeScript[] =
    "Disc probe.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n"
    "    Track MODE1\n      Volume ISO9660 probe.tr0\n        PrimaryVolume 16\n"
    "        EndPrimaryVolume\n      EndVolume\n    EndTrack\n    LeadOut MODE1\n"
    "    EndLeadOut\n  EndSession\nEndDisc\n";

// Runs the builder on `script`.scr with /x, its reports thrown away. Returns its process id.
pid_t start_build(const std::string& kwb, const char* script = "disc") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {kwb, script, "/x"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kwb.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// The outputs as they are now, one string per output ("" and found false when missing).
struct OutputSet {
  std::vector<std::string> bytes;
  std::vector<bool> found;
};

// The text outputs are kept whole; of the images, which carry the time of the build in their
// directory records, the size tells the version (the versions' files differ in length).
OutputSet read_outputs() {
  OutputSet s;
  for (const char* name : kOutputs) {
    bool found = false;
    std::string bytes = read_file(name, found);
    const std::string n = name;
    const bool image = n.find(".img") != std::string::npos || n.find(".bin") != std::string::npos ||
                       n.find(".iso") != std::string::npos || n.find(".sub") != std::string::npos;
    s.bytes.push_back(image ? "size " + std::to_string(bytes.size()) : std::move(bytes));
    s.found.push_back(found);
  }
  return s;
}

// Which version the set `now` is: 0 or 1, -1 when no output exists, -2 when mixed or of
// neither version.
int version_of(const OutputSet& now, const OutputSet versions[2]) {
  bool none = true;
  for (bool f : now.found) none = none && !f;
  if (none) return -1;
  for (int v = 0; v < 2; ++v) {
    bool all = true;
    for (std::size_t i = 0; i < now.bytes.size(); ++i) {
      all = all && now.found[i] && now.bytes[i] == versions[v].bytes[i];
    }
    if (all) return v;
  }
  return -2;
}

// The hidden files of builds in the directory. Earlier outputs set aside for deletion
// (".kwb-old-") are waited for a while: a process of the build that set them aside deletes
// them after it has ended.
std::vector<std::string> hidden_files() {
  std::vector<std::string> found;
  for (int attempt = 0; attempt < 200; ++attempt) {
    found.clear();
    bool oldOnly = true;
    DIR* d = opendir(".");
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(".kwb-", 0) != 0) continue;
      found.push_back(name);
      oldOnly = oldOnly && name.rfind(".kwb-old-", 0) == 0;
    }
    closedir(d);
    if (found.empty() || !oldOnly) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kwb_signal_race KWBPRE32 [ROUNDS [SEED [SIGNALS]]]\n");
    return 2;
  }
  std::string kwb = argv[1];
  if (kwb[0] != '/') {
    char* real = realpath(kwb.c_str(), nullptr);
    if (real != nullptr) kwb = real;
    std::free(real);
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                 : static_cast<unsigned>(time(nullptr));
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kwb-signal-race-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("kwb_signal_race: work folder");
    return 2;
  }
  std::string a(800000, '\0'), b(9000, '\0');
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 13 + 5);
  write_file("a.bin", a);
  write_file("b.bin", b);
  write_file("probe.scr", kProbeScript);
  if (mkfifo("probe.img", 0600) != 0) {
    std::perror("kwb_signal_race: probe.img");
    return 2;
  }

  // The two versions' outputs, and how long a build takes.
  OutputSet versions[2];
  double buildSeconds = 0;
  for (int v = 0; v < 2; ++v) {
    write_file("disc.scr", script(v));
    const auto start = std::chrono::steady_clock::now();
    const int status = wait_for(start_build(kwb));
    buildSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "kwb_signal_race: the build of version %d failed\n", v);
      return 2;
    }
    versions[v] = read_outputs();
    if (v == 1) {
      // An output the same in both versions (the cue sheet) fits either.
      int differ = 0;
      for (std::size_t i = 0; i < versions[0].bytes.size(); ++i) {
        differ += versions[0].bytes[i] != versions[1].bytes[i] ? 1 : 0;
      }
      std::printf("kwb_signal_race: %d of the %zu outputs differ between the versions\n", differ,
                  versions[0].bytes.size());
    }
    for (bool f : versions[v].found) {
      if (!f) {
        std::fprintf(stderr, "kwb_signal_race: the build of version %d made not every output\n", v);
        return 2;
      }
    }
  }
  buildSeconds /= 2;
  {
    // A check that a version is built the same way again.
    write_file("disc.scr", script(0));
    wait_for(start_build(kwb));
    if (version_of(read_outputs(), versions) != 0) {
      std::fprintf(stderr, "kwb_signal_race: two builds of one version differ\n");
      return 2;
    }
  }

  std::mt19937 random(seed);
  std::uniform_real_distribution<double> delay(0.0, buildSeconds * 1.2);
  std::vector<int> signals;
  const std::string names = argc > 4 ? argv[4] : "INT,TERM,KILL";
  if (names.find("INT") != std::string::npos) signals.push_back(SIGINT);
  if (names.find("TERM") != std::string::npos) signals.push_back(SIGTERM);
  if (names.find("KILL") != std::string::npos) signals.push_back(SIGKILL);
  if (signals.empty()) {
    std::fprintf(stderr, "kwb_signal_race: no signal named in %s\n", names.c_str());
    return 2;
  }
  std::map<std::string, int> endings, faults;
  int state = 0;      // the version of the outputs now
  int completed = 0;  // kills whose commit the probe completed
  for (int round = 0; round < rounds; ++round) {
    const int v = 1 - state;  // the other version: every complete build changes every output
    write_file("disc.scr", script(v));
    const int sig = signals[random() % signals.size()];
    const auto wait = std::chrono::duration<double>(delay(random));
    const pid_t pid = start_build(kwb);
    std::this_thread::sleep_for(wait);
    kill(pid, sig);
    const int status = wait_for(pid);
    std::string ending;
    if (WIFEXITED(status)) {
      ending = WEXITSTATUS(status) == 0 ? "completed" : "exit " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      ending = strsignal(WTERMSIG(status));
    }
    ++endings[ending];
    const bool byKill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const bool built = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    int now = version_of(read_outputs(), versions);
    std::string after = "";
    if (byKill) {
      // The set as the next build finds it, once it has put right what the killed one left.
      const int found = now;
      wait_for(start_build(kwb, "probe"));
      now = version_of(read_outputs(), versions);
      if (found != now) ++completed;
      after = " after the probe";
    }
    std::string fault;
    if (now == -2) {
      fault = "mixed outputs" + after;
    } else if (now == -1) {
      fault = "no outputs" + after;
    } else if (built && now != v) {
      fault = "a completed build left the earlier outputs";
    } else if (WIFEXITED(status) && !built) {
      fault = "the build failed";
    }
    if (now >= 0) state = now;
    const std::vector<std::string> hidden = hidden_files();
    if (!hidden.empty() && fault.empty()) fault = "hidden files left" + after;
    if (!fault.empty()) {
      ++faults[fault];
      std::printf("round %d (%s after %.1f ms, %s): %s", round, strsignal(sig),
                  wait.count() * 1000, ending.c_str(), fault.c_str());
      for (const std::string& h : hidden) std::printf(" %s", h.c_str());
      std::printf("\n");
      for (const std::string& h : hidden) unlink(h.c_str());
      if (now == -2) {
        // Start the next round from a known version.
        write_file("disc.scr", script(0));
        wait_for(start_build(kwb));
        state = version_of(read_outputs(), versions);
      }
    }
  }
  // A last build that ends by itself: after it, nothing of a killed build is left.
  write_file("disc.scr", script(1 - state));
  wait_for(start_build(kwb));
  if (!hidden_files().empty()) ++faults["hidden files left after the last build"];

  std::printf("kwb_signal_race: %d rounds, seed %u, a build takes %.1f ms\n", rounds, seed,
              buildSeconds * 1000);
  std::printf("  %-40s %d\n", "kills completed by the next build", completed);
  for (const auto& [ending, count] : endings) std::printf("  %-40s %d\n", ending.c_str(), count);
  int total = 0;
  for (const auto& [fault, count] : faults) {
    std::printf("  fault: %-33s %d\n", fault.c_str(), count);
    total += count;
  }
  std::printf("  faults                                   %d\n", total);
  // The work folder goes when all is well; it stays to be looked at otherwise.
  if (total == 0) {
    for (const char* name : kOutputs) unlink(name);
    for (const char* name : {"a.bin", "b.bin", "disc.scr", "race.tr0", "probe.scr", "probe.img",
                             "probe.tr0", "probe.rti"}) {
      unlink(name);
    }
    if (chdir("/") == 0) rmdir(pattern.c_str());
  } else {
    std::printf("  work folder: %s\n", pattern.c_str());
  }
  return total == 0 ? 0 : 1;
}
