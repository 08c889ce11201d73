/*
 * Tests the bundle, the root finder, the installer and its report against real folders in a
 * temporary directory, and tests the install button through the window fixture. The bundle test
 * compares the packed text with the source tree when that tree is visible. The install test builds
 * two data folders among decoys and checks that each one gets only its own shell. The report tests
 * check the wording both when terminals are found and when none is.
 */
#include "ui/ea_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/temp_dir.h"
#include "ui/account_tab.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(EaInstall, TheProgramCarriesEveryFileOfTheExpertAdvisor) {
  // The build's source folder, where this system can see it (a Windows build run under Wine
  // may not): the packed text is the file's, byte for byte.
  const fs::path sources = fs::path(QV_SOURCE_DIR) / "ea";
  // Without the source folder the byte comparison is skipped, but every entry must still be
  // non-empty.
  const bool compare = fs::is_directory(sources);
  std::vector<std::string> paths;
  for (const EaFile& f : ea_bundle()) {
    paths.push_back(f.path);
    EXPECT_FALSE(f.text.empty()) << f.path;
    if (compare) {
      EXPECT_EQ(f.text, read_file(sources / f.path)) << f.path;
    }
  }
  // A superset check: the bundle may carry more files than these five, but not fewer.
  EXPECT_THAT(paths, ::testing::IsSupersetOf(
                         {"QV_Receiver_EA.mq4", "QV_Receiver_EA.mq5", "QV_Receiver/receiver.mqh",
                          "QV_Receiver/trade_mt4.mqh", "QV_Receiver/trade_mt5.mqh"}));
}

TEST(EaInstall, RootsAreTheTerminalFoldersAboveTheCommonFilesFolders) {
  const fs::path a = fs::path("w") / "MetaQuotes" / "Terminal";
  const fs::path b = fs::path("x") / "MetaQuotes" / "Terminal";
  // Five inputs must give exactly two roots: the second spelling of a adds nothing, and the
  // unrelated folder and the empty path are dropped.
  EXPECT_EQ(terminal_roots({a / "Common" / "Files", a / "Common" / "Files" / "",
                            b / "Common" / "Files", fs::path("elsewhere") / "out", fs::path()}),
            (std::vector<fs::path>{a, b}));
}

TEST(EaInstall, EveryTerminalGetsItsShellAndTheIncludeFolder) {
  TempDir dir;
  const fs::path root = dir / "Terminal";
  fs::create_directories(root / "D0E8209F77C8CF37AD8BF550E51FF075" / "MQL5");
  fs::create_directories(root / "2C68BEE3B5D0E1A6A2A5D1C0F3B6E1F0" / "MQL4" / "Experts");
  // Common and Community hold no MQL folder, so they must not count as terminals, and the missing
  // second root must be passed over without an error.
  fs::create_directories(root / "Common" / "Files");
  fs::create_directories(root / "Community");

  const std::vector<EaInstallation> done = install_expert_advisor({root, dir / "missing"});
  ASSERT_EQ(done.size(), 2u);
  for (const EaInstallation& i : done) {
    EXPECT_EQ(i.error, "") << i.platform;
    const std::string shell = i.platform == "MT5" ? "QV_Receiver_EA.mq5" : "QV_Receiver_EA.mq4";
    const std::string other = i.platform == "MT5" ? "QV_Receiver_EA.mq4" : "QV_Receiver_EA.mq5";
    EXPECT_TRUE(fs::exists(i.experts / shell)) << i.platform;
    // The include folder reaches both platforms, while each shell reaches only its own.
    EXPECT_FALSE(fs::exists(i.experts / other)) << i.platform;
    EXPECT_TRUE(fs::exists(i.experts / "QV_Receiver" / "receiver.mqh")) << i.platform;
  }
  const std::string report = install_report(done, {root});
  EXPECT_THAT(report, HasSubstr("QV_Receiver_EA is in the Experts folder of:\nMT"));
  EXPECT_THAT(report, HasSubstr(path_to_utf8(fs::path("MQL5") / "Experts")));
  EXPECT_THAT(report, HasSubstr("press F4 to open MetaEditor"));

  // Run again: the files are replaced whole.
  EXPECT_EQ(install_expert_advisor({root}).size(), 2u);
}

TEST(EaInstall, NoTerminalSaysWhereItLooked) {
  TempDir dir;
  // A root that does not exist gives no installations, so the report must fall back to listing the
  // searched root.
  const std::string report = install_report(install_expert_advisor({dir / "T"}), {dir / "T"});
  EXPECT_THAT(report, ::testing::StartsWith("No MetaTrader terminal was found."));
  EXPECT_THAT(report, HasSubstr(path_to_utf8(dir / "T")));
}

class EaInstallButton : public WindowTest {};

TEST_F(EaInstallButton, InstallsIntoTheTerminalsBesideTheCommonFilesFolder) {
  // The terminal is placed two levels above the fixture's Common Files folder, beside Common,
  // which is where terminal_roots looks.
  const fs::path terminal = paths_.default_common_dir.parent_path().parent_path() / "ABC123";
  fs::create_directories(terminal / "MQL5");
  open();
  call({AccountTab::kInstallEaButton, "invoke"});
  EXPECT_TRUE(fs::exists(terminal / "MQL5" / "Experts" / "QV_Receiver_EA.mq5"));
  // An install reports in two places, a message box on the fake desktop and a line in the log
  // pane, and both are checked.
  ASSERT_FALSE(desktop_.boxes.empty());
  EXPECT_EQ(desktop_.boxes.back().title, "Install the expert advisor");
  EXPECT_THAT(desktop_.boxes.back().text, HasSubstr("QV_Receiver_EA is in the Experts folder of"));
  EXPECT_NE(log_pane().find("Expert advisor installed into 1 of 1 MetaTrader terminal(s)."),
            std::string::npos);
}

}  // namespace
}  // namespace qv
