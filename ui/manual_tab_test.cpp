#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "history/history.h"
#include "parser/text_helpers.h"
#include "ui/main_window.h"
#include "ui/testing/ea_sim_runner.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string kIn = ".nb.manual.in";
const std::string kSend = ".nb.manual.bar.send";
const std::string kPreview = ".nb.manual.bar.preview";
const char* k_sample = "BUY XAUUSD 4350\nSL 4340\nTP1 4360\nTP2 4370\nTP3 4380";

class ManualTab : public WindowTest {
 protected:
  void with_provider(Provider p) {
    Settings s = defaults();
    s.output_dir = path_to_utf8(out_);
    s.providers.push_back(std::move(p));
    save_config(s);
  }
  void type(const std::string& text) {
    call({kIn, "delete", "1.0", "end"});
    call({kIn, "insert", "1.0", text});
  }
  std::vector<fs::path> signal_files() {
    std::vector<fs::path> files;
    if (!fs::exists(out_)) return files;
    for (const auto& e : fs::directory_iterator(out_)) {
      if (e.path().filename().string().starts_with("qvsig_")) files.push_back(e.path());
    }
    return files;
  }
  size_t count_in_log(const std::string& text) {
    const std::string pane = log_pane();
    size_t n = 0;
    for (size_t at = pane.find(text); at != std::string::npos; at = pane.find(text, at + 1)) ++n;
    return n;
  }
  fs::path out_ = dir_ / "Common" / "Files";
};

TEST_F(ManualTab, SendWritesOneFileOneHistoryRowOneLogLineAndOneLiveRow) {
  with_provider(provider("a1", "Gold", -1001));
  state_->mark("-1001:7");  // an earlier copied signal took number 1
  open();
  EXPECT_EQ(var(vars::kManualProv), "Gold");
  EXPECT_EQ(call({kIn, "get", "1.0", "end-1c"}), k_sample);

  call({kPreview, "invoke"});
  EXPECT_EQ(var(vars::kManualMsg),
            "Will send: BUY XAUUSD  entry 4350  SL 4340  TP 4360 / 4370 / 4380  lots 0.04");
  EXPECT_TRUE(signal_files().empty());  // a preview writes nothing and uses no number
  EXPECT_EQ(state_->peek_next_uid(), 2);

  call({kSend, "invoke"});
  drain();  // the worker's log line, row and answer
  EXPECT_TRUE(desktop_.boxes.empty());
  EXPECT_EQ(var(vars::kManualMsg), "Sent #2 as Gold.");
  ASSERT_EQ(signal_files(), std::vector<fs::path>{out_ / "qvsig_2.txt"});
  EXPECT_NE(qv::read_file(out_ / "qvsig_2.txt").find("PROVIDER=Gold\r\n"), std::string::npos);
  const auto rows = history_read(paths_.history_path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get("uid"), "2");
  EXPECT_EQ(rows[0].get("provider"), "Gold");
  EXPECT_EQ(rows[0].get("date"), "2025-06-15");
  EXPECT_EQ(count_in_log("[Gold] MANUAL TRADE: sent to MT4/MT5"), 1u);
  ASSERT_EQ(children(MainWindow::kSignalTree), std::vector<std::string>{"2"});
  EXPECT_EQ(row(MainWindow::kSignalTree, "2")[0], "15:06:40");
  EXPECT_EQ(row(MainWindow::kSignalTree, "2")[9], "waiting for EA...");
  // The key is recorded as processed.
  const auto seen = state_->seen_entries();
  EXPECT_EQ(seen.back().first.rfind("manual:1750000000:", 0), 0u);
  EXPECT_EQ(seen.back().first.size(), std::string("manual:1750000000:").size() + 6);
  // The history and performance tabs show it once the history is read again.
  history_drawn();
  EXPECT_EQ(var(vars::kHistSummary), "1 signal(s) copied in this range across 1 day(s).");

  // The expert advisor answers; the file met the contract. (Sent at the test clock's time,
  // long ago for the expert advisor: its age limit is switched off.)
  EXPECT_EQ(run_ea_sim({"--once", "--input", "InpMaxAgeSec=0", path_to_utf8(out_)}), 0);
  app_->live().poll_acks();
  EXPECT_THAT(row(MainWindow::kSignalTree, "2")[9],
              ::testing::StartsWith("OPENED  BUY 0.01 XAUUSD at 4350.00 SL 4340.00: #"));
  EXPECT_EQ(signal_files().size(), 1u);  // left for other terminals and the clean-up

  // The text stays: a second press sends a second signal with the next number.
  call({kSend, "invoke"});
  drain();
  EXPECT_EQ(var(vars::kManualMsg), "Sent #3 as Gold.");
  EXPECT_EQ(history_read(paths_.history_path).size(), 2u);
}

TEST_F(ManualTab, ACommandIsSentAndRecordedInTheHistoryByItsAction) {
  with_provider(provider("a1", "Gold", -1001));
  open();
  type("close XAUUSD");
  call({kPreview, "invoke"});
  EXPECT_EQ(var(vars::kManualMsg), "Will send: CLOSE XAUUSD");
  call({kSend, "invoke"});
  drain();
  ASSERT_EQ(signal_files().size(), 1u);
  EXPECT_NE(qv::read_file(signal_files()[0]).find("ACTION=CLOSE\r\n"), std::string::npos);
  EXPECT_EQ(count_in_log("[Gold] MANUAL CLOSE: sent to MT4/MT5"), 1u);
  EXPECT_EQ(row(MainWindow::kSignalTree, "1")[4], "CLOSE");
  const auto rows = history_read(paths_.history_path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get("dir"), "CLOSE");
  EXPECT_EQ(rows[0].get("uid"), "1");
}

TEST_F(ManualTab, RefusalsAndFailures) {
  open();  // no provider at all
  call({kSend, "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "info");
  EXPECT_EQ(desktop_.boxes[0].title, "Quorvane");
  EXPECT_EQ(desktop_.boxes[0].text, "Add a provider first (tab 2), then pick one here.");

  app_.reset();
  tk_.reset();
  desktop_.boxes.clear();
  with_provider(provider("a1", "Gold", -1001));
  open();
  type("hello there");
  call({kPreview, "invoke"});
  EXPECT_EQ(var(vars::kManualMsg), "Not a valid signal: no BUY/SELL");
  call({kSend, "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "error");
  EXPECT_EQ(desktop_.boxes[0].text, "Not a valid signal:\nno BUY/SELL");
  EXPECT_EQ(state_->peek_next_uid(), 1);

  // The output folder is a file: nothing happens, and as no file went out under the next
  // number, it is still free.
  desktop_.boxes.clear();
  fs::create_directories(out_.parent_path());
  qv::write_file(out_, "not a folder");
  type(k_sample);
  call({kSend, "invoke"});
  drain();
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text.rfind("Could not send: ", 0), 0u) << desktop_.boxes[0].text;
  EXPECT_EQ(state_->peek_next_uid(), 1);
  EXPECT_EQ(count_in_log("MANUAL"), 0u);
  EXPECT_TRUE(children(MainWindow::kSignalTree).empty());
  EXPECT_FALSE(fs::exists(paths_.history_path));
}

TEST_F(ManualTab, ASymbolWithTclSyntaxIsShownAsTyped) {
  const fs::path probe = fs::temp_directory_path() / "qv_manual_probe";
  fs::remove(probe);
  Provider p = provider("a1", "Gold", -1001);
  p.default_symbol = "[exec touch " + path_to_utf8(probe) + "] {";
  with_provider(p);
  open();
  type("BUY 4350\nSL 4340\nTP 4360");
  const std::string symbol = "[EXEC TOUCH " + ascii_upper(path_to_utf8(probe)) + "] {";
  call({kPreview, "invoke"});
  EXPECT_EQ(var(vars::kManualMsg).rfind("Will send: BUY " + symbol + "  entry", 0), 0u)
      << var(vars::kManualMsg);
  call({kSend, "invoke"});
  drain();
  EXPECT_EQ(row(MainWindow::kSignalTree, "1")[3], symbol);
  EXPECT_FALSE(fs::exists(probe));
  EXPECT_FALSE(fs::exists(ascii_upper(path_to_utf8(probe))));
}

using ManualSendWhileCopying = LiveWindowTest;

// A folder typed on the account tab a moment before "Send now" is where the signal goes, also
// while copying (the listener moves there too), and it is what config.json keeps.
TEST_F(ManualSendWhileCopying, GoesToTheFolderJustTyped) {
  tg_.set_authorized(true);
  Settings s = defaults();
  s.api_id = "123";
  s.api_hash = "0123456789abcdef0123456789abcdef";
  s.auto_start = true;
  s.output_dir = path_to_utf8(dir_ / "first");
  s.providers = {provider("a1b2c3d4", "Gold", -1001)};
  save_config(s);
  open();
  ASSERT_TRUE(until([&] { return app_->listening(); }));

  const fs::path second = dir_ / "second";
  tk_->set_var(vars::kOut, path_to_utf8(second));  // typed; the field is never left
  call({kSend, "invoke"});
  ASSERT_TRUE(until([&] { return var(vars::kManualMsg) == "Sent #1 as Gold."; }));
  EXPECT_TRUE(fs::exists(second / "qvsig_1.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "first" / "qvsig_1.txt"));
  EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).output_dir,
            path_to_utf8(second));
  // The listener follows, and with it the search for the expert advisor's answer.
  ASSERT_TRUE(until(
      [&] { return log_pane().find("Signals go to: " + second.string()) != std::string::npos; }));
  qv::write_file(second / "qvack_mt5.txt", "UID=1\nTERMINAL=MT5\nSTATUS=OK\nDETAIL=filled\n");
  EXPECT_TRUE(until([&] {
    app_->live().poll_acks();
    return row(MainWindow::kSignalTree, "1").back() == "OK  filled";
  }));
}

}  // namespace
}  // namespace qv
