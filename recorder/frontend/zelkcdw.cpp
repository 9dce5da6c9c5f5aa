// zelkcdw: the disc recorder. Writes a disc image to a Yamaha CDR100, disc-at-once.
#include <cstdio>

#include "frontend/run.h"

int main(int argc, char** argv) {
  const int result = zelk::write_run(argc, argv, zelk::standard_console());
  std::fflush(stdout);
  std::fflush(stderr);
  // A failed run ends with -1, which the process status shows as 255.
  return result == 0 ? 0 : 255;
}
