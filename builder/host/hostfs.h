// Host file layer: MS-DOS file names on a Linux host.
//
// Every builder module that opens, creates, tests or measures a file named by a script or by
// the command line goes through this module, so that the MS-DOS naming rules hold in one place:
//   - `\` and `/` both separate path components; a relative name resolves against the current
//     directory, a name starting with a separator against the host root.
//   - names are case-insensitive: when the exact path does not exist, each component is matched
//     without regard to the case of A to Z, the first match in byte order winning.
//   - a drive prefix `X:` resolves through the environment variable KWB_DRIVE_X, the host
//     directory that stands for drive X; without it the name is not found.
//   - output files are created for reading and writing, truncated, binary, buffered; the
//     directory part resolves like any other name and the file's own name is lower-cased.
//
// The look-ups are made by a HostNames object, which keeps the directory listings it has
// read for the look-ups that follow (a script names thousands of files of one directory). The
// free functions below each make their look-up with a HostNames of their own that keeps
// nothing: they ask for the exact path first and read a listing only when it is missing.
//
// Results: 0 for success and -1 for failure (the file tests 1 and 0, sizes -1 when unknown);
// an empty HostFile when a file cannot be opened or created. Nothing here reports: callers
// do, with the run error of their phase.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct stat;

namespace kwb {

// Default stream buffer of builder output files, in bytes.
constexpr std::size_t kOutputBufferSize = 32767;

// What a name stands for.
enum class FileKind : std::uint8_t {
  kMissing,    // nothing (or a drive without mapping, an empty name)
  kRegular,    // a regular file
  kDirectory,  // a directory
  kSpecial,    // a device, pipe or socket: a file that exists but is never read
};

struct HostFileId;

// MS-DOS name look-ups on the host with the directory listings they have read. A listing is
// read again when it misses a name, when a path it gave no longer exists, and when a file is
// created in its directory through this object; files that others create meanwhile in a
// directory whose listing is kept are found all the same, except that an exact name made
// after a case-insensitive match of it was found keeps that match.
class HostNames {
 public:
  // `keepListings` false: every look-up asks for the exact path first and forgets the
  // listings it had to read (the free functions of this module).
  explicit HostNames(bool keepListings = true);
  ~HostNames();
  HostNames(const HostNames&) = delete;
  HostNames& operator=(const HostNames&) = delete;

  // Looks up the existing file or directory `dosName`: 0 with its host path, its kind and,
  // for a regular file, its size in bytes (else -1); -1 when none is found.
  int find(const std::string& dosName, std::string& hostPath, FileKind& kind,
           std::int64_t& size);
  // As resolve_output below.
  int find_output(const std::string& dosName, std::string& hostPath);
  // As input_id below.
  int input_id(const std::string& dosName, HostFileId& id);
  // As input_id, for an input compared only with the existing files whose inode numbers are
  // `inodes` (ascending): 1, without asking for the file's status, when the directory's
  // listing shows that `dosName` is a regular file whose inode is none of them (it can be
  // none of those files); otherwise as input_id. The listings tell inodes and types on the
  // local file systems whose entries agree with their files' status (ext4, XFS, tmpfs,
  // Btrfs); elsewhere every input is asked.
  int input_id_among(const std::string& dosName, const std::vector<std::uint64_t>& inodes,
                     HostFileId& id);
  // Forgets the listing of the directory that holds the host path `hostPath` (a file was
  // created or renamed there).
  void forget_directory_of(const std::string& hostPath);

  // Of hostfs.cpp: a listing, the listings kept, a name split into its components.
  struct Listing;
  struct ListedEntry;
  struct Listings;
  struct SplitName;

 private:
  bool match_component(const std::string& dir, const std::string& name, std::string& found,
                       bool reread, bool& exactToo, const ListedEntry** entry = nullptr);
  bool resolve_parts(const SplitName& split, std::size_t count, std::string& out,
                     struct ::stat& st);
  bool resolve_name(const std::string& dosName, std::string& hostPath, struct ::stat& st);
  bool listed_apart(const std::string& dosName, const std::vector<std::uint64_t>& inodes);

  std::unique_ptr<Listings> listings_;
  bool keep_;
};

// Host path of an existing file or directory named `dosName`. Returns 0 and sets `hostPath`
// when found, -1 when not found (also for a drive without mapping or an empty name).
int resolve_existing(const std::string& dosName, std::string& hostPath);

// Host path at which an output file named `dosName` is created: the directory part resolved
// (it must exist), the final component lower-cased (A to Z). Returns 0 or -1.
int resolve_output(const std::string& dosName, std::string& hostPath);

// 1 when `dosName` names an existing file that is not a directory, else 0.
int file_exists(const std::string& dosName);

// 1 when `dosName` names an existing directory, else 0.
int directory_exists(const std::string& dosName);

// 1 when `dosName` names an existing file that is neither a directory nor a regular file (a
// device, pipe or socket), else 0.
int special_file_exists(const std::string& dosName);

// 1 when `dosName` names an existing pipe (FIFO) or socket, else 0: a file that can be no
// output, since writing it waits for a reader or loses the bytes.
int pipe_or_socket_exists(const std::string& dosName);

// Size in bytes of the existing regular file `dosName`, or -1 when it cannot be found or
// measured or is no regular file.
std::int64_t file_size(const std::string& dosName);

// The same, and `hostPath` receives the file's host path for open_measured_input: one name
// resolution and one status query for both.
std::int64_t measure_input(const std::string& dosName, std::string& hostPath);

// An open host file, closed when the object goes. The stream buffer, when one was set,
// lives as long as the stream.
class HostFile {
 public:
  HostFile() = default;
  HostFile(std::FILE* f, std::unique_ptr<char[]> buffer) : file_(f), buffer_(std::move(buffer)) {}
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Closes the stream; returns 0, or -1 when flushing or closing failed (data may be lost).
  int close();

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

// Opens the existing regular file `dosName` for reading ("rb", or "r" when `text`), with a
// stream buffer of `bufferSize` bytes (0: the library's default). Empty when it cannot be
// found or opened, or is no regular file (a directory, device or pipe, which is never waited
// for: errno is then EINVAL).
HostFile open_input(const std::string& dosName, bool text = false, std::size_t bufferSize = 0);

// Opens the regular file at `hostPath` (as found by measure_input) for reading, binary, with
// a stream buffer of `bufferSize` bytes (0: the library's default). Empty when it cannot be
// opened or is no regular file.
HostFile open_measured_input(const std::string& hostPath, std::size_t bufferSize = 0);

// Creates the output file `dosName` ("w+b", or "w+" when `text`), with a stream buffer of
// `bufferSize` bytes. Empty when it cannot be created.
HostFile create_output(const std::string& dosName, bool text = false,
                       std::size_t bufferSize = kOutputBufferSize);

// Creates a new, empty file with a name of its own in the directory of the output `dosName`
// (resolved as create_output resolves it), for the output to be written under until it is
// renamed into place. `finalPath` receives the output's host path, `tempPath` the new file's.
// The file gets the permission bits (0777) of the file it replaces when the running user owns
// that file, otherwise those of a new file (0666 less the mask); set-user-ID, set-group-ID
// and sticky bits never carry over. Empty when the
// output's directory cannot be found, the output is a directory, or nothing can be created
// there (errno tells why).
HostFile create_output_beside(const std::string& dosName, std::string& tempPath,
                              std::string& finalPath, std::size_t bufferSize = kOutputBufferSize);

// Creates the output `dosName` (resolved as create_output_beside resolves it) as a file
// without a name in its directory (O_TMPFILE), for the output to be written under until the
// commit names it (name_unnamed_output): a build that is killed leaves nothing behind, as the
// file goes with its last descriptor. `finalPath` receives the output's host path and `keep`
// a descriptor of the file of its own, which the caller closes; its path /proc/self/fd/<keep>
// opens the file again. Permission bits as create_output_beside gives them. Empty when it
// cannot be made; errno EOPNOTSUPP when the file system (or a missing /proc) makes no such
// files, so that the caller creates a named one with create_output_beside instead.
HostFile create_unnamed_output(const std::string& dosName, std::string& finalPath, int& keep,
                               std::size_t bufferSize = kOutputBufferSize);

// Gives the unnamed file of descriptor `fd` (create_unnamed_output) a new hidden name of its
// own in the directory of `finalPath`, ".kwb-<name>-XXXXXX" like create_output_beside's, which
// `tempPath` receives. Returns 0 or -1 (errno).
int name_unnamed_output(int fd, const std::string& finalPath, std::string& tempPath);

// One rename of a commit, in one directory: the hidden name an output was readied under
// (".kwb-<name>-XXXXXX") and its final name, both without their directory.
struct CommitRename {
  std::string hidden;
  std::string final;
};

// Writes the commit record of the renames `renames` in the host directory `dir` (empty: the
// current one): a new file ".kwb-commit-XXXXXX.journal" (mode 0600) that lists them, so that
// a build killed during its renames is rolled forward by the next build into that directory
// (sweep_left_outputs). It is written through but not flushed to the disk: it guards against
// a build that dies, not against a loss of power, as the outputs are not flushed either. `journalPath` receives
// its path, which the caller removes once the last rename is made. Returns 0, or -1 (errno)
// when it cannot be written (nothing is then left).
int write_commit_journal(const std::string& dir, const std::vector<CommitRename>& renames,
                         std::string& journalPath);

// What sweep_left_outputs found: the final names whose commit it completed, the names it
// removed (without their directory) and their size in bytes together.
struct SweptFiles {
  std::vector<std::string> completed;
  std::vector<std::string> names;
  std::int64_t bytes = 0;
};

// Puts right in the host directory `dir` what builds that are gone left there. First it
// completes their commits: for each complete commit record (write_commit_journal) every
// hidden file that it names and that is still there is renamed to its final name (one
// already moved is skipped), which `swept.completed` lists, and the record is removed (one
// cut short, whose build had not begun renaming, is only removed). Then it removes the
// hidden temporaries of their outputs (".kwb-<name>-XXXXXX", regular files), which
// `swept.names` lists, and the earlier outputs that they set aside for deletion
// (".kwb-old-..."), deleted in the background as those builds meant to and not listed (a
// build that ended normally may still be deleting its own). Only for a directory whose lock
// the caller holds: no build that lives writes there. Returns 0, or -1 when the directory
// cannot be read.
int sweep_left_outputs(const std::string& dir, SweptFiles& swept);

// Opens an open descriptor `fd` (for reading and writing) as an output stream with a buffer
// of `bufferSize` bytes. Empty (and `fd` closed) when it cannot.
HostFile output_from_descriptor(int fd, std::size_t bufferSize = kOutputBufferSize);

// Identity of a host file: device and inode when it exists, otherwise its absolute path.
struct HostFileId {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;  // absolute, its directory without links, when the file does not exist
};

// The identity of the existing file `dosName` (an input), from one look-up of the name.
// Returns 0 with `id`; 1 when it is a device or pipe (no file an output could destroy), `id`
// untouched; -1 when none exists.
int input_id(const std::string& dosName, HostFileId& id);

// The identity of the file that creating the output `dosName` replaces or makes. Returns 0,
// or -1 when the output's directory cannot be found.
int output_id(const std::string& dosName, HostFileId& id);

// True when `a` and `b` stand for the same host file.
bool same_host_file(const HostFileId& a, const HostFileId& b);

// Creates the binary output file `dosName` like create_output, for outputs too large to
// truncate in passing: an existing regular file of that name (one link, not a symbolic link)
// is not truncated but renamed to a hidden name beside it (".kwb-old-<pid>-<n>-<name>") and
// deleted by a process of its own, so that freeing its blocks costs the run nothing. The
// new file takes its permission bits as create_output_beside says. Otherwise, and where renaming is refused, the file is
// truncated as by create_output. Empty when it cannot be created.
HostFile create_replacing_output(const std::string& dosName, std::size_t bufferSize);

// Renames the host file `fromHostPath` to `toHostPath` (for an output written under a
// temporary name). An existing regular file at `toHostPath` is first set aside and deleted
// in the background as by create_replacing_output, so that the rename neither frees its
// blocks nor makes the file system flush the new file. Returns 0, or -1 when the rename
// failed (the earlier file then stays where it was).
int rename_replacing(const std::string& fromHostPath, const std::string& toHostPath);

// As rename_replacing, but the earlier file set aside is not deleted: `aside` receives its
// path (empty when there was none), for the caller to delete with the others of a commit
// once every output is in place. Returns 0 or -1 (errno; nothing set aside then).
int rename_setting_aside(const std::string& fromHostPath, const std::string& toHostPath,
                         std::string& aside);

// Deletes the host files `paths` in one process of its own that outlives this one (at once
// when no process can be made).
void delete_all_in_background(const std::vector<std::string>& paths);

// Writes `n` bytes at byte position `pos` of the open output stream `f`, in place, without
// moving the stream's own position (the data it holds in its buffer go out first). For the
// patches of fields known only later; the stream is not repositioned, so it does not refill
// its buffer from the file. Returns 0, or -1 when not all bytes were written.
int write_at(std::FILE* f, std::int64_t pos, const void* bytes, std::size_t n);

// One in-place write for write_all_at: `length` (at most 16) bytes at byte `position`.
struct PlacedBytes {
  std::int64_t position = 0;
  std::uint8_t length = 0;
  std::uint8_t bytes[16] = {};
};

// Writes every item of `items` (`count` of them, in ascending position, none overlapping
// another) in place like write_at, with one check of the stream's buffer for all. Items
// that lie close together go out as one read and one write of the span that holds them, so
// thousands of small fields cost a few system calls. Returns 0, or -1 when not all bytes
// were written (the span read back must be complete).
int write_all_at(std::FILE* f, const PlacedBytes* items, std::size_t count);

// Lower-cases the letters A to Z of `name` in place.
void lower_case_ascii(std::string& name);

// Lower-cases the letters A to Z of the file's own name in `dosName` (what follows its last
// `\`, `/` or drive colon) in place, as an output file is created: the directories keep the
// letters they are written with, which is how the host spells them.
void lower_case_file_name(std::string& dosName);

// Spells the output name `dosName` in place as the file is created and found on the host:
// the file's own name lower-cased (lower_case_file_name), each directory that exists spelt
// with the letters the host gives it (`OUT\DISC.IMG` becomes `Out\disc.img` when the folder
// is `Out`); separators, a drive prefix and directories that are not found stay as written.
void spell_output_name(std::string& dosName);

}  // namespace kwb
