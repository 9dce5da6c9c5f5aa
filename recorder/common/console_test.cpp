/*
 * Checks how a channel picks its line ending and that one without a stream accepts every call.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include "testsupport/capture.h"

namespace zelk {
namespace {

TEST(Console, StandardStreamsRewriteProgressLinesOthersEndThem) {
  const Console console = standard_console();
  EXPECT_EQ(console.out.stream, stdout);
  EXPECT_EQ(console.err.stream, stderr);
  EXPECT_TRUE(console.out.rewritesLines);
  EXPECT_TRUE(console.err.rewritesLines);

  zelktest::Capture cap;
  // The captured stream is neither stdout nor stderr, so the one-argument constructor leaves
  // rewriting off; the second channel turns it on explicitly.
  const Channel file(cap.get());
  EXPECT_FALSE(file.rewritesLines);
  print(file, "Busy retry %d", 1);
  print_rewrite_end(file);
  const Channel console_like(cap.get(), true);
  print(console_like, "Busy retry %d", 2);
  print_rewrite_end(console_like);
  print_text(console_like, "done");
  print_char(console_like, '\n');
  // Both channels write to the same stream, so the text shows both endings in order.
  EXPECT_EQ(cap.text(), "Busy retry 1\nBusy retry 2\rdone\n");
}

TEST(Console, AClosedChannelPrintsNothing) {
  const Channel nowhere;
  EXPECT_FALSE(is_open(nowhere));
  print(nowhere, "%d", 1);
  print_text(nowhere, "x");
  print_char(nowhere, 'x');
  print_rewrite_end(nowhere);
  flush(nowhere);
}

}  // namespace
}  // namespace zelk
