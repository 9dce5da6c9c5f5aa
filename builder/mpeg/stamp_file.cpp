/*
 * Buffers stamp records on their way to and from a file, and creates the numbered files that hold
 * them. A writer collects little-endian words and reports a failure only from finish(), which must
 * come last because it writes the remainder and closes the file. The reader decodes the same
 * 12-byte records until a terminator or the end of the data.
 */
#include "mpeg/stamp_file.h"

#include <cstring>

namespace kwb {
namespace {

// Names tried past taken ones before creating is given up.
constexpr int kNameAttempts = 10000;

}  // namespace

void StampWriter::put_word(std::int32_t value) {
  // The buffer holds 1024 words but no whole number of records, so one record may be split between
  // two writes.
  if (used_ + 4 > sizeof buffer_) flush();
  const auto u = static_cast<std::uint32_t>(value);
  buffer_[used_++] = static_cast<std::uint8_t>(u);
  buffer_[used_++] = static_cast<std::uint8_t>(u >> 8);
  buffer_[used_++] = static_cast<std::uint8_t>(u >> 16);
  buffer_[used_++] = static_cast<std::uint8_t>(u >> 24);
}

void StampWriter::put(const StampRecord& record) {
  put_word(record.offset);
  put_word(record.first);
  put_word(record.second);
}

void StampWriter::put_terminator_word() { put_word(-1); }

void StampWriter::flush() {
  if (used_ > 0 && out_->write(buffer_, used_) != 0) failed_ = true;
  // The buffer is emptied even after a failed write, so later words still fit; failed_ keeps the
  // loss for finish().
  used_ = 0;
}

int StampWriter::finish() {
  flush();
  if (out_->close() != 0) failed_ = true;
  return failed_ ? -1 : 0;
}

bool StampReader::next(StampRecord& record) {
  if (done_) return false;
  // A full buffer gives 341 records and leaves 4 bytes, which move to the front so that the next
  // record is contiguous.
  if (end_ - begin_ < 12) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    const long n = read_full(*in_, buffer_ + end_, sizeof buffer_ - end_);
    if (n > 0) end_ += static_cast<std::size_t>(n);
  }
  auto word = [this](std::size_t at) {
    const std::uint8_t* p = buffer_ + begin_ + at;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
  };
  // The first test guards word(0), the last one the two words behind it.
  if (end_ - begin_ < 4 || word(0) == -1 || end_ - begin_ < 12) {
    done_ = true;
    return false;
  }
  record.offset = word(0);
  record.first = word(4);
  record.second = word(8);
  begin_ += 12;
  return true;
}

int create_stamp_file(StreamStore& store, StampNamer& namer, char letter, std::string& name,
                      std::unique_ptr<ByteWriter>& out) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The number is shared by all letters: from 0 with no directory, 'a' and then 'v' give a1.tsf
    // and v2.tsf.
    ++namer.counter;
    name = namer.directory;
    if (letter != 0) name += letter;
    name += std::to_string(namer.counter);
    name += ".tsf";
    const CreateResult r = store.create(name, true, out);
    if (r == kCreated) return 0;
    if (r == kCreateFailed) return -1;
  }
  return -1;
}

int open_check_files(Console& con, StreamStore& store, StampNamer& namer, char letter,
                     const char* kind, const std::string& streamName,
                     std::unique_ptr<ByteReader>& stream, std::string& stampName,
                     std::unique_ptr<ByteWriter>& out) {
  stampName.clear();
  // Opened first, so that a missing stream neither leaves a stamp file behind nor uses up a
  // number.
  stream = store.open(streamName);
  if (!stream) {
    print_text(con, "   open error:mpeg %s stream = %s\n", kind, streamName.c_str());
    return -1;
  }
  if (create_stamp_file(store, namer, letter, stampName, out) != 0) {
    print_text(con, "   open error:mpeg audio stamp file = %s\n", stampName.c_str());
    stampName.clear();  // not created: nothing of ours to remove later
    return -1;
  }
  return 0;
}

}  // namespace kwb
