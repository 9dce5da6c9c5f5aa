// Out of memory while parsing: every allocation of a parse is made to fail in turn. The
// parse must print diagnostic 2 as its only line, return no disc, and leak nothing.
#include <gtest/gtest.h>

// The replacements below pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <cstdlib>
#include <new>
#include <string>

#include "script/parser.h"
#include "script/script_testing.h"

namespace {

long g_allocations = 0;
long g_failAt = -1;  // the allocation that fails; -1: none

}  // namespace

void* operator new(std::size_t size) {
  if (g_failAt >= 0 && g_allocations++ == g_failAt) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kwb {
namespace {

const char* kScript =
    "Define SRC src\n"
    "Disc d.img\n"
    "Session ROMXA\n"
    "LeadIn MODE1\nEndLeadIn\n"
    "Track MODE1\n"
    "Volume ISO9660 v.tr0\nPrimaryVolume 00:02:16\nVolumeIdentifier \"VOL\"\n"
    "EndPrimaryVolume\nEndVolume\n"
    "Include files.scr\n"
    "EndTrack\n"
    "Track MODE2\n"
    "Extent\nFileInterleave 1 0\nFile X.XA\nFileSource [SRC]\\x.xa\nEndFileSource\nEndFile\n"
    "EndFileInterleave\nEndExtent\n"
    "File C.XA\nChannel 1\nMpegMultiplex\nMpegStream v.m1v VIDEO\nBitRate 1.0\nEndMpegStream\n"
    "EndMpegMultiplex\nEndChannel\nEndFile\n"
    "EndTrack\n"
    "LeadOut MODE2\nEndLeadOut\nEndSession\nEndDisc\n";

const char* kFiles =
    "Directory A_LONGER_DIRECTORY_NAME\n"
    "File README.TXT a_long_output_file_name.out\nFileSource a_long_source_file_name.txt\n"
    "EndFileSource\nEndFile\nEndDirectory\n";

TEST(ParserOutOfMemory, EveryAllocationFailureIsDiagnosticTwo) {
  MemoryFileSystem files = testing::memory_files({{"t.scr", kScript}, {"files.scr", kFiles}});
  for (int i = 0; i < 2; ++i) {  // the first parse also builds the parser's static tables
    testing::CapturedConsole con;
    ASSERT_NE(parse_script("t.scr", con.console(), files), nullptr) << con.text();
  }
  long total = 0;
  {
    testing::CapturedConsole con;
    g_allocations = 0;
    g_failAt = 1L << 40;  // count, fail none
    const bool parsed = parse_script("t.scr", con.console(), files) != nullptr;
    total = g_allocations;
    g_failAt = -1;
    ASSERT_TRUE(parsed) << con.text();
  }
  ASSERT_GT(total, 20);
  const std::string message = ": Out of memory space\n";
  for (long k = 0; k < total; ++k) {
    testing::CapturedConsole con;
    g_allocations = 0;
    g_failAt = k;
    const bool parsed = parse_script("t.scr", con.console(), files) != nullptr;
    g_failAt = -1;
    const std::string out = con.text();
    EXPECT_FALSE(parsed) << k;
    // One line: the file name, the line unless no script is open yet, the message.
    const bool one = out.find('\n') == out.size() - 1 && out.size() > message.size() &&
                     out.compare(out.size() - message.size(), message.size(), message) == 0 &&
                     (out.rfind("t.scr ", 0) == 0 || out.rfind("files.scr ", 0) == 0);
    EXPECT_TRUE(one) << k << ": " << out;
  }
}

}  // namespace
}  // namespace kwb
