#include "launcher/launcher.h"

#include <gtest/gtest.h>

namespace qv::onefile {
namespace {

TEST(Launcher, FolderRemovalTriesTwentyOneTimesWithPausesBetween) {
  struct Case {
    int gone_at;  // attempt at which removal succeeds; 0 = never
    bool removed;
    int attempts;
    int pauses;
  } cases[] = {{1, true, 1, 0}, {5, true, 5, 4}, {21, true, 21, 20}, {0, false, 21, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gone_at);
    int attempts = 0, pauses = 0;
    const bool removed =
        remove_with_retries([&] { return ++attempts == c.gone_at; }, [&] { ++pauses; });
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(Launcher, ParentIdIsACompleteDecimalWithoutOverflow) {
  EXPECT_EQ(parse_pid("0"), 0u);
  EXPECT_EQ(parse_pid("4242"), 4242u);
  EXPECT_EQ(parse_pid("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "18446744073709551616", "12x", " 12", "-1", "+1", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_pid(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace qv::onefile
