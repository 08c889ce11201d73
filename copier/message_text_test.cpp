/*
 * Tests log_line_text case by case, and tests duplicate_fingerprint for equality, for separation
 * by chat and by text, and for a fixed value.
 */
#include "copier/message_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Each control byte turns into its own space, so "\r\n" yields two. The no-break space, the
// ellipsis, other multi-byte letters and a lone trailing C2 pass through unchanged.
TEST(LogLineText, EveryControlCharacterBecomesASpaceAndNothingElseChanges) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"[Gold] SIGNAL #1: BUY XAUUSD", "[Gold] SIGNAL #1: BUY XAUUSD"},
      {"a\nb\r\nc\td\x1b[31m\x7f", "a b  c d [31m "},
      {std::string("nul\0here", 8), "nul here"},
      {"C1 \xC2\x85 NEL, \xC2\x9F last, \xC2\xA0 no-break space stays",
       "C1   NEL,   last, \xC2\xA0 no-break space stays"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para \xE2\x80\xA6 ellipsis stays",
       "line sep para \xE2\x80\xA6 ellipsis stays"},
      {"caf\xC3\xA9 \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xF0\x9F\x9A\x80"},
      {"cut short \xC2", "cut short \xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line_text(c.in), c.out) << c.in;
}

TEST(DuplicateFingerprint, TheSameTextOfTheSameChatOnlyAndStableAcrossRuns) {
  EXPECT_EQ(duplicate_fingerprint(-100, "GOLD BUY 4272"),
            duplicate_fingerprint(-100, "GOLD BUY 4272"));
  EXPECT_NE(duplicate_fingerprint(-100, "GOLD BUY 4272"),
            duplicate_fingerprint(-101, "GOLD BUY 4272"));
  EXPECT_NE(duplicate_fingerprint(-100, "GOLD BUY 4272"),
            duplicate_fingerprint(-100, "GOLD BUY 4273"));
  // The colon after the chat keeps these two apart: one hashes "1:2:x" and the other "12::x".
  EXPECT_NE(duplicate_fingerprint(1, "2:x"), duplicate_fingerprint(12, ":x"));
  // Stored in the state: the value for a text must never change from one version to the next.
  EXPECT_EQ(duplicate_fingerprint(7, "a"), "350396180f1699df");
}

}  // namespace
}  // namespace qv
