/*
 * Runs scan_output_folder over a temporary folder of hand-made signal, temporary and
 * acknowledgement files. It checks the highest number, the adopted messages and the leftover
 * files.
 */
#include "copier/folder_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Handled = std::vector<std::pair<std::string, std::int64_t>>;

// Builds key=value lines with CRLF endings, holding the CHAT and MSG fields the scan reads when it
// adopts a message.
std::string signal_text(std::int64_t uid, std::int64_t chat, std::int64_t msg) {
  return "VER=3\r\nUID=" + std::to_string(uid) +
         "\r\nPROVIDER=Gold\r\nPKEY=" + std::to_string(chat) + "\r\nCHAT=" + std::to_string(chat) +
         "\r\nMSG=" + std::to_string(msg) + "\r\n";
}

TEST(FolderScan, NumbersMessagesAndLeftovers) {
  TempDir out;
  write_file(out / "qvsig_1.txt", signal_text(1, -100, 5));  // older than the state remembers
  write_file(out / "qvsig_2.txt", signal_text(2, -100, 6));  // known
  write_file(out / "qvsig_3.txt", signal_text(3, -100, 7));  // not known: handled
  write_file(out / "qvsig_4.txt", signal_text(4, -100, 4));  // a manual signal
  write_file(out / "qvsig_5.tmp", "cut short");
  write_file(out / "qvack_mt5_1.txt", "UID=8\r\nSTATUS=OK\r\n");
  write_file(out / "qvack_big.txt", "UID=99\r\n" + std::string(100'000, 'x'));  // not ours
  write_file(out / "qvsig_x.txt", signal_text(50, -100, 9));                    // no number
  fs::create_directory(out / "qvsig_60.txt");                                   // a folder
  // The entry #2 makes 2 the oldest known number, and the entry with 0 is skipped. So #1 is too
  // old, #2 is known, #3 is adopted, and #4, whose MSG equals its number, counts as manual.
  const FolderScan scan = scan_output_folder(out.path(), {{"-100:6", 2}, {"skipped", 0}});
  // The 8 comes from the acknowledgement's UID field. The 99 is ignored because that file is over
  // the 64 KiB limit, and neither the signal without a number nor the folder counts.
  EXPECT_EQ(scan.highest, 8);
  EXPECT_EQ(scan.highest_file, (out / "qvack_mt5_1.txt").string());
  EXPECT_EQ(scan.handled, (Handled{{"-100:7", 3}}));
  ASSERT_EQ(scan.temps.size(), 1u);
  EXPECT_EQ(scan.temps[0].second, 5);
}

TEST(FolderScan, WithNothingRememberedTheNewestMessagesCountOldestFirst) {
  TempDir out;
  const int files = static_cast<int>(kFolderScanAdoptedMost) + 5;
  for (int uid = 1; uid <= files; ++uid) {
    write_file(out / ("qvsig_" + std::to_string(uid) + ".txt"), signal_text(uid, -100, 1000 + uid));
  }
  const FolderScan scan = scan_output_folder(out.path(), {});
  EXPECT_EQ(scan.highest, files);
  ASSERT_EQ(scan.handled.size(), kFolderScanAdoptedMost);
  // With 1005 files and nothing known, every file is unknown. Only the newest 1000, #6 to #1005,
  // are kept, so the first entry is message 1006 with number 6.
  EXPECT_EQ(scan.handled.front(), (std::pair<std::string, std::int64_t>{"-100:1006", 6}));
  EXPECT_EQ(scan.handled.back().second, files);
}

}  // namespace
}  // namespace qv
