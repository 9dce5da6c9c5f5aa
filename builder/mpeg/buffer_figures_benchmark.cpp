// Whole-program benchmark of multiplex schedules: the decoder-buffer figures of a system
// stream file, whoever made it, for the video and audio elementary streams it was made of.
//
//   kwb_buffer_figures <system stream> <video.m1v> <audio.mp2> [record bytes] [pack offset]
//
// A plain system stream (mplex, ffmpeg) needs no record size; the multiplexer's mpegOut file
// has 2332-byte records with the pack at byte 8. Prints one line per stream: the buffer size,
// the peak fill, the least margin (ms from an access unit's last byte to its decoding time),
// and the overflows and late units.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg/stream_figures_testing.h"

namespace {

bool read_file(const char* name, std::vector<std::uint8_t>& out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void print_row(const char* what, const kwb::BufferFigures& f) {
  std::printf("%s buffer %7lld  peak %7lld  least margin %8.1f ms  overflows %ld (worst %lld)  "
              "late units %ld (worst %.1f ms)\n",
              what, static_cast<long long>(f.bufferBytes), static_cast<long long>(f.peakFill),
              f.leastMargin / 90.0, f.overflows, static_cast<long long>(f.worstOverflow),
              f.underflows, f.worstUnderflow / 90.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s system video audio [record-bytes pack-offset]\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> system, video, audio;
  if (!read_file(argv[1], system) || !read_file(argv[2], video) || !read_file(argv[3], audio)) {
    std::fprintf(stderr, "cannot read the files\n");
    return 2;
  }
  const std::size_t record = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
  const std::size_t offset = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0;
  const auto f = kwb::mpeg_testing::system_stream_figures(system, video, audio, record, offset);
  if (!f.ok) {
    std::fprintf(stderr, "%s\n", f.error.c_str());
    return 1;
  }
  std::printf("%s: %zu packs\n", argv[1], f.packs);
  print_row("  video", f.video);
  print_row("  audio", f.audio);
  return 0;
}
