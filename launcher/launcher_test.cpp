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

// Only the names runs give their folders count as left behind by a run.
TEST(Launcher, AnUnpackedFolderIsKnownByItsWholeName) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> pid;
  } cases[] = {
      {"onefile_4242_012345_AbCdEfGh-_9", 4242},
      {"onefile_1_000000____________", 1},                 // the token may be underscores only
      {"onefile_4242_012345_AbCdEfGh-_", std::nullopt},    // token too short
      {"onefile_4242_012345_AbCdEfGh-_99", std::nullopt},  // token too long
      {"onefile_4242_01234_AbCdEfGh-_9", std::nullopt},    // five digits
      {"onefile_4242_0123x5_AbCdEfGh-_9", std::nullopt},   // not digits
      {"onefile__012345_AbCdEfGh-_9", std::nullopt},       // no process id
      {"onefile_42a2_012345_AbCdEfGh-_9", std::nullopt},   // not a number
      {"onefile_4242_012345_AbCdEfGh.txt", std::nullopt},  // not a token
      {"Onefile_4242_012345_AbCdEfGh-_9", std::nullopt},   // another prefix
      {"xonefile_4242_012345_AbCdEfGh-_9", std::nullopt},
      {"onefile_taken", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unpacked_folder_pid(native(c.name)), c.pid);
  }
}

}  // namespace
}  // namespace qv::onefile
