/*
 * Compares the exact text that cue_dump prints, blanks included, by sending it to a capture stream
 * and reading it back.
 */
#include "cuesheet/dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testsupport/capture.h"
#include "testsupport/tocfile.h"

namespace zelk {
namespace {

std::string dump(const zelktest::Bytes& lines) {
  zelktest::Capture out;
  cue_dump(out.get(), reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
  return out.text();
}

// The last row holds the edges of the printable range: 0x20 and 0x7E appear as themselves, while
// 0x1F, 0x7F, 0x80 and 0xFF become dots.
TEST(CueDump, RowsOfEightBytes) {
  const zelktest::Bytes sheet = zelktest::bytes({0x02, '4',  '9',  '0',  '1',  '2',  '3',  '4',   //
                                                 0x02, '5',  '6',  '7',  '8',  '9',  '4',  0x00,  //
                                                 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                                 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                                 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                                                 0x01, 0xAA, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00,  //
                                                 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x1F, 'a',  'Z'});
  EXPECT_EQ(dump(sheet),
            "0000 : 02 34 39 30 31 32 33 34  :  .4901234\n"
            "0008 : 02 35 36 37 38 39 34 00  :  .567894.\n"
            "0010 : 01 00 00 00 00 00 00 00  :  ........\n"
            "0018 : 01 01 00 00 00 00 00 00  :  ........\n"
            "0020 : 01 01 01 00 00 00 02 00  :  ........\n"
            "0028 : 01 aa 01 00 00 04 00 00  :  ........\n"
            "0030 : 20 7e 7f 80 ff 1f 61 5a  :   ~....aZ\n");
}

TEST(CueDump, EmptyAndShortSheets) {
  EXPECT_EQ(dump(""), "");
  // Three bytes leave five positions empty, which makes 15 blanks in the hex column and 5 in the
  // text column.
  EXPECT_EQ(dump(zelktest::bytes({0x41, 0x42, 0x43})),
            "0000 : 41 42 43                 :  ABC     \n");
  // 0x10008 bytes end with a row at offset 0x10000, the first one that needs five digits.
  zelktest::Bytes big(0x10008, '\0');
  const std::string text = dump(big);
  // The newline in the search text ties the match to the start of a row.
  EXPECT_NE(text.find("\n10000 : 00"), std::string::npos);  // offsets widen past 4 digits
}

}  // namespace
}  // namespace zelk
