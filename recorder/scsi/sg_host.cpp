/*
 * Carries out the recorder's request blocks through the Linux SCSI generic driver.
 * `open_sg_manager` opens the devices, reads their addresses, numbers the adapters and hands the
 * open descriptors to an `SgManager`. Its `call` runs a command to its end with the SG_IO ioctl,
 * writes the outcome into the block and calls the block's post routine. A command that timed out
 * is left unfinished in `hung_`, and its post routine runs only when an abort request names it.
 */
#include "scsi/sg_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelk {
namespace {

// A fixed value given out in the adapter inquiry; it is not read from the hardware.
constexpr int kAdapterId = 7;
// Host status values of the Linux SCSI midlayer (sg_io_hdr.host_status).
constexpr unsigned kDidOk = 0x00;
// This value and `kDidBadTarget` both mean that no target answered, and `execute` turns both into
// a selection time-out.
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidTimeOut = 0x03;
constexpr unsigned kDidBadTarget = 0x04;
constexpr unsigned kSenseRoom = 255;  // the block's sense length is a byte

// Passes straight through to the system. `errno` must still be that of the failed call on return,
// because `execute` and `open_sg_manager` read it.
class LinuxSg final : public SgSystem {
 public:
  std::vector<std::string> devices() override {
    // Kept with the number so that sorting is numeric: as text, sg10 would come before sg2.
    std::vector<std::pair<long, std::string>> found;
    DIR* dir = ::opendir("/dev");
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      // The name "sg" alone is dropped here too, since its third character is the terminating
      // zero.
      if (std::strncmp(name, "sg", 2) != 0 || name[2] < '0' || name[2] > '9') continue;
      char* end = nullptr;
      const long number = std::strtol(name + 2, &end, 10);
      // Digits must run to the end of the name: "sg1a" stops at the "a" and is skipped.
      if (*end != '\0') continue;
      found.emplace_back(number, std::string("/dev/") + name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
  }
  int open(const char* path, int flags) override { return ::open(path, flags); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  int close(int fd) override { return ::close(fd); }
};

struct Device {
  std::string path;
  // Open for as long as the manager lives; its destructor closes it.
  int fd;
  int host;
  int channel;
  int adapter;  // the manager's number of (host, channel)
  int target;
  int lun;
};

class SgManager final : public HostManager {
 public:
  SgManager(std::unique_ptr<SgSystem> system, std::vector<Device> devices, int adapters)
      : system_(std::move(system)), devices_(std::move(devices)), adapters_(adapters) {}
  ~SgManager() override {
    // `system_` is still alive here, as members are destroyed only after the destructor's body.
    for (const Device& d : devices_) system_->close(d.fd);
  }

  void call(RequestBlock& block) override {
    switch (block.bytes[kSrbCommand]) {
      case kSrbInquiryCommand:
        answer_adapter_inquiry(block, adapters_, kAdapterId, "LINUX SG_IO", "SCSI GENERIC");
        return;
      case kSrbExecuteCommand:
        execute(block);
        return;
      case kSrbAbortCommand:
        block.bytes[kSrbStatus] = kSrbDone;
        // The abort request itself counts as done whether or not its target was waiting; what
        // became of the target is read from the target's own block.
        if (block.target != nullptr) abort(*block.target);
        return;
      default:
        block.bytes[kSrbStatus] = kSrbFailed;
        return;
    }
  }

  // Every command is posted inside `call`; a timed-out one waits for its abort.
  void service() override {}
  Clock* clock() override { return system_->clock(); }

 private:
  // Adapter, target and LUN must all match. Null means that nothing is known at that address,
  // which the caller reports like a drive that does not answer.
  const Device* find(const std::uint8_t* b) const {
    for (const Device& d : devices_) {
      if (d.adapter == b[kSrbAdapter] && d.target == b[kSrbTarget] && d.lun == b[kSrbLun]) {
        return &d;
      }
    }
    return nullptr;
  }

  void execute(RequestBlock& block) {
    std::uint8_t* b = block.bytes;
    // Cleared first, so that a command that ends early does not show the remainder of an earlier
    // use of the block.
    put_le32(b + kSrbResidual, 0);
    const Device* device = find(b);
    if (device == nullptr) {
      finish(block, kHostSelectionTimeout, kStatusGood);
      return;
    }
    const std::uint32_t length = get_le32(b + kSrbDataLength);
    const std::uint8_t cdbLength = b[kSrbCdbLength];
    unsigned senseRoom = std::min<unsigned>(b[kSrbSenseLength], kSenseRoom);
    // The sense bytes share one area with the command and start right behind it, so a longer
    // command leaves less room. This relies on `cdbLength` being no larger than the area.
    senseRoom = std::min<unsigned>(senseRoom, static_cast<unsigned>(kSrbCdbAndSense - cdbLength));
    std::uint8_t sense[kSenseRoom] = {};

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_NONE;
    // Data moves only with both a length and a buffer; otherwise the transfer fields keep their
    // zeros. If both direction flags are set, data out wins because it is tested last.
    if (length > 0 && block.data != nullptr) {
      if ((b[kSrbFlags] & kSrbDataIn) != 0) io.dxfer_direction = SG_DXFER_FROM_DEV;
      if ((b[kSrbFlags] & kSrbDataOut) != 0) io.dxfer_direction = SG_DXFER_TO_DEV;
    }
    if (io.dxfer_direction != SG_DXFER_NONE) {
      io.dxfer_len = length;
      io.dxferp = block.data;
    }
    io.cmd_len = cdbLength;
    io.cmdp = b + kSrbHeaderSize;
    io.mx_sb_len = static_cast<unsigned char>(senseRoom);
    // Sense goes to a local buffer first and reaches the block only after a CHECK CONDITION.
    io.sbp = sense;
    io.timeout = kSgTimeoutSeconds * 1000u;

    if (system_->ioctl(device->fd, SG_IO, &io) != 0) {
      // Saved at once, before another call can change it.
      const int error = errno;
      if (error == ETIMEDOUT) {
        // Neither a status nor the post routine: to the requester the command is still running,
        // until its own time-out aborts it. The block must stay alive until then, as only its
        // address is kept.
        hung_.push_back(&block);
        return;
      }
      finish(block, error == ENODEV || error == ENXIO ? kHostSelectionTimeout : kHostDriverError,
             kStatusGood);
      return;
    }
    // The same time-out, reported by the driver in the header instead of as a failed call.
    if (io.host_status == kDidTimeOut) {
      hung_.push_back(&block);
      return;
    }
    if (io.host_status != kDidOk) {
      const bool gone = io.host_status == kDidNoConnect || io.host_status == kDidBadTarget;
      finish(block, gone ? kHostSelectionTimeout : kHostDriverError, kStatusGood);
      return;
    }
    // Bit 0 is not part of the status code, so it is masked off before comparing.
    const std::uint8_t status = static_cast<std::uint8_t>(io.status & 0xFE);
    if (status == kStatusCheckCondition) {
      // Copies no more than the driver wrote and no more than the block has room for.
      const unsigned n = std::min<unsigned>(io.sb_len_wr, senseRoom);
      std::memcpy(b + kSrbHeaderSize + cdbLength, sense, n);
    }
    // A negative remainder would become a huge unsigned number, so it is left at 0.
    if (io.resid > 0) put_le32(b + kSrbResidual, static_cast<std::uint32_t>(io.resid));
    finish(block, kHostOk, status);
  }

  void abort(RequestBlock& target) {
    const auto at = std::find(hung_.begin(), hung_.end(), &target);
    // A block that is not waiting has already been posted, and must not be posted a second time.
    if (at == hung_.end()) return;
    // Removed before the post routine runs, so that the routine finds the list without this block.
    hung_.erase(at);
    target.bytes[kSrbHostStatus] = kHostOk;
    target.bytes[kSrbTargetStatus] = kStatusGood;
    target.bytes[kSrbStatus] = kSrbAborted;
    if (target.post != nullptr) target.post(&target);
  }

  // Only a good host status together with a good target status counts as done; CHECK CONDITION
  // with `kHostOk` is therefore a failure. All fields are written before the post routine runs,
  // since it may read them.
  static void finish(RequestBlock& block, std::uint8_t host, std::uint8_t status) {
    std::uint8_t* b = block.bytes;
    b[kSrbHostStatus] = host;
    b[kSrbTargetStatus] = status;
    b[kSrbStatus] = host == kHostOk && status == kStatusGood ? kSrbDone : kSrbFailed;
    if (block.post != nullptr) block.post(&block);
  }

  std::unique_ptr<SgSystem> system_;
  std::vector<Device> devices_;
  int adapters_;
  // Timed-out commands waiting for their abort; the blocks belong to the requesters.
  std::vector<RequestBlock*> hung_;
};

}  // namespace

std::unique_ptr<SgSystem> linux_sg_system() { return std::make_unique<LinuxSg>(); }

std::unique_ptr<HostManager> open_sg_manager(std::unique_ptr<SgSystem> system,
                                             const std::vector<std::string>& named,
                                             const Channel& messages) {
  // Devices named by the caller replace the search of /dev.
  const std::vector<std::string> paths = named.empty() ? system->devices() : named;
  if (paths.empty()) {
    print(messages, "SCSIMGR=sg: no SCSI generic device (/dev/sg*): is the sg module loaded?\n");
    return nullptr;
  }
  std::vector<Device> devices;
  std::string failures;
  for (const std::string& path : paths) {
    // With O_NONBLOCK the open fails at once instead of waiting for a device that someone else
    // holds.
    const int fd = system->open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      // A path that fails is only noted and the others are still tried. The notes are printed only
      // if no device is left at the end.
      failures += (failures.empty() ? "" : ", ") + path + ": " + std::strerror(errno);
      continue;
    }
    sg_scsi_id id{};
    int version = 0;
    if (system->ioctl(fd, SG_GET_VERSION_NUM, &version) != 0 ||
        system->ioctl(fd, SG_GET_SCSI_ID, &id) != 0) {
      failures += (failures.empty() ? "" : ", ") + path + ": not a SCSI generic device";
      // Closed here because only devices in the list are closed by the manager later.
      system->close(fd);
      continue;
    }
    // The adapter number 0 is provisional; it can be given only when all devices are known.
    devices.push_back({path, fd, id.host_no, id.channel, 0, id.scsi_id, id.lun});
  }
  if (devices.empty()) {
    print(messages, "SCSIMGR=sg: no SCSI generic device could be opened (%s)\n", failures.c_str());
    return nullptr;
  }
  // Adapters: the distinct host and channel pairs in order.
  std::vector<std::pair<int, int>> adapters;
  for (const Device& d : devices) adapters.emplace_back(d.host, d.channel);
  std::sort(adapters.begin(), adapters.end());
  // `unique` drops only neighbours, hence the sort before it. Devices on hosts 4, 2 and 4, all
  // channel 0, leave (2,0) and (4,0), which become adapters 0 and 1.
  adapters.erase(std::unique(adapters.begin(), adapters.end()), adapters.end());
  for (Device& d : devices) {
    const auto at = std::find(adapters.begin(), adapters.end(), std::make_pair(d.host, d.channel));
    d.adapter = static_cast<int>(at - adapters.begin());
  }
  return std::make_unique<SgManager>(std::move(system), std::move(devices),
                                     static_cast<int>(adapters.size()));
}

}  // namespace zelk
