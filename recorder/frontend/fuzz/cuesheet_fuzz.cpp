// Fuzz target: a TOC file through everything the write run does with it before the drive:
// the conversion into the intermediate cue sheet, the disc model, the CDR100 cue sheet, the
// transfer forms, the lead-out search, the dumps and the second parse. Any crash, sanitizer
// report, leak, overrun or broken model invariant is a finding.
//
// Each input runs twice: with the write run's capacity of 65024 bytes, and with a small
// capacity (8 times its last byte) so that short inputs reach every capacity check. Buffers
// are allocated at their exact sizes, so that the sanitizer sees any byte written past them.
//
// Seeds (corpus/): simple.toc (one CD-DA track), mixed.toc (catalog, data and CD-DA tracks,
// ISRCs, indexes out of order, a skipped line, disc information), cdi.toc (CD-I data forms),
// isrc.toc, forms.toc (every data form), discinfo.toc, repeat.toc.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cuesheet/cuesheet.h"
#include "frontend/writeloop.h"

namespace zelk {
namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::FILE* sink() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

void check_model(const Disc& d) {
  const Track* prev = nullptr;
  for (const Track& t : d.tracks) {
    check(!t.indexes.empty());
    if (prev != nullptr) check(prev->number < t.number);
    check(t.isrc[12] == '\0');
    prev = &t;
  }
  check(d.catalog[13] == '\0');
}

void run(const std::uint8_t* data, std::size_t size, std::size_t capacity) {
  if (size > kCueBufferSize) return;  // the write run refuses longer TOC files
  std::unique_ptr<std::uint8_t[]> toc(new std::uint8_t[std::max<std::size_t>(size, 1)]);
  if (size > 0) std::memcpy(toc.get(), data, size);

  const std::size_t intermediate = toc_to_cue(toc.get(), size, capacity, sink());
  check(intermediate <= size && intermediate <= capacity);
  check(intermediate % kLineSize == 0);
  if (intermediate == 0) return;

  std::unique_ptr<std::uint8_t[]> cue(new std::uint8_t[std::max<std::size_t>(capacity, 1)]);
  std::size_t length = 0;
  {
    const DiscPtr model = cue_parse(toc.get(), intermediate);
    check(model != nullptr);
    check_model(*model);
    length = cue_build_cdr100(*model, cue.get(), capacity, sink());
  }
  check(length <= capacity);
  check(length % kLineSize == 0);
  if (length == 0) return;

  const DataFileKind kind = static_cast<DataFileKind>(size % 3);
  check(apply_transfer_forms(cue.get(), length, kind, sink()) == 0);
  LeadOut leadOut{};
  check(find_lead_out(cue.get(), length, leadOut) == 0);
  cue_dump(sink(), data, size);
  cue_dump(sink(), cue.get(), length);

  const DiscPtr plan = cue_parse(cue.get(), length);
  check(plan != nullptr);
  check_model(*plan);
  for (const Track& t : plan->tracks) {
    for (const Index& ix : t.indexes) check(sector_size_for_mode(kind, ix.form) > 0);
  }
}

}  // namespace
}  // namespace zelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelk::run(data, size, zelk::kCueBufferSize);
  if (size > 0) zelk::run(data, size, std::size_t{data[size - 1]} * 8);
  return 0;
}
