// zelkcdw: the disc recorder. Writes a disc image to a Yamaha CDR100, disc-at-once.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelkcdw [-s #] [-i #] [-t] fileprefix\n");
    return 255;
  }
  std::fprintf(stderr, "zelkcdw: writing is not part of this build yet\n");
  return 255;
}
