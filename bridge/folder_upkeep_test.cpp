/*
 * Tests the heartbeat writer and the expiry pass on a temporary folder. Files are written, dated
 * back with age_file against a fixed now, and then checked for presence after one cleanup pass.
 */
#include "bridge/folder_upkeep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/environment.h"
#include "app/file_names.h"
#include "app/testing/file_size_limit.h"
#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives `path` a modification time `age` seconds before `now`.
void age_file(const fs::path& path, double now, double age) {
  using namespace std::chrono;
  // The age is taken off now in double seconds and cast to the system clock's tick before
  // conversion to the file clock that last_write_time uses.
  const auto sys =
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(now - age)));
  fs::last_write_time(path, file_clock::from_sys(sys));
}

TEST(Heartbeat, HoldsOnlyTheSecondsAndOneLineEnd) {
  TempDir dir;
  // The old, longer content must vanish entirely, so the rewrite leaves no tail behind.
  write_file(dir / "quorvane_heartbeat.txt", "a much longer old content\r\n");
  write_heartbeat(dir.path(), 1765000000);
  EXPECT_EQ(read_file(dir / "quorvane_heartbeat.txt"), "1765000000\r\n");
  // A missing folder is neither an error nor created.
  EXPECT_NO_THROW(write_heartbeat(dir / "missing", 1));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

#ifndef _WIN32
TEST(Heartbeat, ABeatRefusedForWantOfSpaceLeavesThePreviousBeatWhole) {
  TempDir dir;
  write_heartbeat(dir.path(), 1765000000);
  {
    FileSizeLimit full(0);  // no byte can be written anywhere
    write_heartbeat(dir.path(), 1765000010);
  }
  EXPECT_EQ(read_file(dir / "quorvane_heartbeat.txt"), "1765000000\r\n");
  // Once the limit's scope ends, the next beat goes through again.
  write_heartbeat(dir.path(), 1765000020);
  EXPECT_EQ(read_file(dir / "quorvane_heartbeat.txt"), "1765000020\r\n");
}
#endif

// Boundaries: for signals 3600 s stays and 3601 s goes; for acknowledgements 86400 s stays and 25
// h goes. An empty middle such as "qvsig_.txt" still matches, while .tmp, .bak and other names
// never do.
TEST(Cleanup, DeletesOnlyExpiredSignalAndAcknowledgementFiles) {
  TempDir dir;
  const double now = 1765000000.0;
  const struct {
    const char* name;
    double age;
    bool stays;
  } cases[] = {
      {"qvsig_1.txt", 3601, false},
      {"qvsig_2.txt", 3600, true},
      {"qvsig_3.txt", 10, true},
      {"qvsig_.txt", 5000, false},
      {"qvsig_4.tmp", 999999, true},
      {"qvack_MT5_1.txt", 23 * 3600, true},
      {"qvack_MT5_2.txt", 25 * 3600, false},
      {"qvack_.txt", 86400, true},
      {"quorvane_heartbeat.txt", 999999, true},
      {"notes.txt", 999999, true},
      // Windows matches the name patterns without regard to case, as its own listing does.
      {"QVSIG_5.txt", 999999, !kFileNamesIgnoreCase},
      {"qvsig_7.TXT", 999999, !kFileNamesIgnoreCase},
      // Names outside the ANSI code page once stopped the pass on Windows.
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 999999, true},
      {"qvack_M\xC3\xA9ta_3.txt", 25 * 3600, false},
      {"qvsig_6.txt.bak", 999999, true},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / utf8_to_path(c.name), "x");
    age_file(dir.path() / utf8_to_path(c.name), now, c.age);
  }
  // A folder with a matching name is skipped whatever its age.
  fs::create_directory(dir / "qvsig_dir.txt");
#ifndef _WIN32  // libstdc++ for Windows cannot date a folder back: there it stays new
  age_file(dir / "qvsig_dir.txt", now, 999999);
#endif

  cleanup_bridge_files(dir.path(), now);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir.path() / utf8_to_path(c.name)), c.stays) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "qvsig_dir.txt"));
}

TEST(Cleanup, MissingOrVanishedFolderIsFine) {
  TempDir dir;
  // The second call uses the clock-reading overload on a folder removed after it was created.
  EXPECT_NO_THROW(cleanup_bridge_files(dir / "never_created", 1e9));
  fs::remove_all(dir.path());
  EXPECT_NO_THROW(cleanup_bridge_files(dir.path()));
}

}  // namespace
}  // namespace qv
