#include "tracks/file_kinds.h"

#include "tracks/channel_writer.h"
#include "tracks/multiplexed_file.h"

namespace kwb {
namespace {

bool takes_any_file(const File&) { return true; }

// The plain kind: the file's FileSource list. Inside an extent a Mode 2 file's data length
// is its whole sectors; in a track it follows its sources (iso_size).
std::unique_ptr<FileWriter> make_plain_writer(ContentWriter& cw, const File& file,
                                              FilePlacement placement) {
  std::unique_ptr<FileWriter> writer = make_file_writer(cw, file);
  if (!writer) return nullptr;
  writer->isoSize =
      placement == FilePlacement::kExtent && cw.sectors->context.trackMode == kTrackMode2
          ? writer->sectorCount * kUserDataBytes
          : iso_size(cw, *writer);
  return writer;
}

constexpr ContentKind kContentKinds[] = {
    {"multiplexed", is_multiplexed_file, make_multiplexed_writer},
    {"channel-interleaved", is_channel_interleaved_file, make_channel_writer},
    {"plain", takes_any_file, make_plain_writer},
};

}  // namespace

std::span<const ContentKind> file_kinds() { return kContentKinds; }

const ContentKind* file_kind_of(std::span<const ContentKind> kinds, const File& file) {
  for (const ContentKind& kind : kinds) {
    if (kind.takes(file)) return &kind;
  }
  return nullptr;
}

std::unique_ptr<FileWriter> make_writer_of_kind(ContentWriter& cw, const File& file,
                                                FilePlacement placement) {
  const ContentKind* kind = file_kind_of(file_kinds(), file);
  return kind != nullptr ? kind->make(cw, file, placement) : nullptr;
}

}  // namespace kwb
