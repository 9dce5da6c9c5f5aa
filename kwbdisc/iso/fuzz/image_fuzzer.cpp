// Fuzz target: format detection, the sheets, the RTI file and the ISO 9660 reader over
// arbitrary bytes read as every format.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"
#include "image/rti_file.h"
#include "image/sheets.h"
#include "iso/iso_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kwbdisc;
  detect_format(data, size, size, "fuzz.img");
  const std::string text(reinterpret_cast<const char*>(data), size);
  SheetLayout sheet;
  std::string error;
  parse_cue_sheet(text, sheet, error);
  parse_clonecd_sheet(text, sheet, error);
  RtiDisc rti;
  parse_rti(text, rti, error);
  // The bytes as an image file of each format whose reader works on the one file.
  // The scratch file lives in TMPDIR (the system's temporary folder when unset) and is
  // removed after each input.
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                     "/kwbdisc-fuzz-XXXXXX";
  char* path = name.data();
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    for (ImageFormat f : {ImageFormat::kUnknown, ImageFormat::kBuilder, ImageFormat::kRaw, ImageFormat::kIso}) {
      DiscImage image;
      OpenOptions o;
      o.format = f;
      if (open_image(path, o, image, error) != kOpenOk) continue;
      for (const Session& s : image.sessions) {
        IsoVolume v;
        read_iso_volume(image, s, v);
      }
    }
  }
  unlink(path);
  return 0;
}
