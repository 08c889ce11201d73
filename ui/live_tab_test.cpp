/*
 * Exercises the live tab inside a whole window: rows arrive either straight through add_signal_row
 * or from a Telegram message injected into a running copier, and answers arrive as qvack_ files in
 * the output folder or through on_ack. Each test calls poll_acks itself, so nothing waits for the
 * once-a-second scan, and it checks the result in the tree's cells and the log pane. The fixture's
 * desktop clock is moved by hand to drive the answer timeout, and run_ea_sim writes real answer
 * files for signal files found in the folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge/signal_file.h"
#include "ui/main_window.h"
#include "ui/testing/ea_sim_runner.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Opens the window before each test; helpers reach the tab only through app_->live(), as the
// window's own code does.
class LiveTab : public WindowTest {
 protected:
  void SetUp() override { open(); }

  // Read from the settings on every call, so a test that changes output_dir is looked up in the
  // new folder.
  fs::path out() const { return utf8_to_path(app_->settings().output_dir); }
  // The advisor's answer is the last column of a signal row, whose item id is the signal number as
  // text.
  std::string ea_cell(std::int64_t uid) {
    return row(MainWindow::kSignalTree, std::to_string(uid)).back();
  }
  // The folder is created first because a fresh fixture need not have made it yet.
  void write_ack(const std::string& name, const std::string& body) {
    fs::create_directories(out());
    qv::write_file(out() / name, body);
  }
  // The expert-advisor stand-in answers every signal file in the folder once.
  void run_ea(const std::string& terminal, const std::string& account) {
    // ASSERT_EQ inside a void helper only returns from the helper on failure; the calling test
    // goes on.
    ASSERT_EQ(run_ea_sim({"--once", "--terminal", terminal, "--account", account, "--input",
                          "InpLots=0.02", path_to_utf8(out())}),
              0);
  }
  // Posted now: the expert advisor trades no signal that was waiting long before it started.
  void write_gold_signal(std::int64_t uid) {
    // The post time in whole Unix seconds, so the written signal counts as fresh when the
    // answering run reads it.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    write_signal(out(), uid, "Gold", -1001, 77, now.count(), trade(), AtomicWriteOptions{false});
  }
  // True while any file named qvack_* is still in the folder; used to prove that answers are
  // deleted once read.
  bool answers_left() {
    for (const auto& e : fs::directory_iterator(out())) {
      if (e.path().filename().string().starts_with("qvack_")) return true;
    }
    return false;
  }
  // A buy at one price (entry_lo == entry_hi) with two real take-profits; the zero ones are left
  // out of the row, which shows "4290 / 4300.25".
  static Signal trade() {
    Signal s;
    s.symbol = "XAUUSD";
    s.side = Side::kBuy;
    s.entry_lo = 4272;
    s.entry_hi = 4272;
    s.sl = 4262.5;
    s.tps = {4290, 4300.25, 0, 0};
    s.lots = 0.04;
    return s;
  }
  // Only the action and symbol are set; every price, percent and lot field keeps its default.
  static Signal command(Action action) {
    Signal s;
    s.action = action;
    s.symbol = "XAUUSD";
    return s;
  }
  // Every row gets the same time text, so expected rows can be written out in full.
  void add(std::int64_t uid, Signal sig, std::string provider = "Gold") {
    app_->live().add_signal_row(SignalRow{"14:05:09", uid, std::move(provider), std::move(sig)});
  }
};

TEST_F(LiveTab, RowsShowTradesAndCommandsNewestFirst) {
  struct Case {
    Signal sig;
    std::vector<std::string> columns;  // symbol .. lots
  };
  // Entry 0-0 is shown as "market"; a range shows as lo-hi, a single price as "4272-4272".
  Signal market = trade();
  market.entry_lo = market.entry_hi = 0;
  Signal range = trade();
  range.entry_lo = 1.085;
  range.entry_hi = 1.0875;
  Signal partial = command(Action::kClosePartial);
  partial.pct = 30;
  // No pct set: the row shows 50%, the default share for a partial close.
  Signal half = command(Action::kClosePartial);
  Signal move_sl = command(Action::kModifySl);
  // A whole-number price is shown with one decimal ("4150.0"); 4310.5 stays as it is.
  move_sl.price = 4150;
  Signal move_tp = command(Action::kModifyTp);
  move_tp.price = 4310.5;
  Signal all = command(Action::kClose);
  all.symbol = "*";
  const std::vector<Case> cases = {
      {trade(), {"XAUUSD", "BUY", "4272-4272", "4262.5", "4290 / 4300.25", "0.04"}},
      {market, {"XAUUSD", "BUY", "market", "4262.5", "4290 / 4300.25", "0.04"}},
      {range, {"XAUUSD", "BUY", "1.085-1.0875", "4262.5", "4290 / 4300.25", "0.04"}},
      {partial, {"XAUUSD", "PARTIAL", "-", "-", "30%", "-"}},
      {half, {"XAUUSD", "PARTIAL", "-", "-", "50%", "-"}},
      {command(Action::kModifyBe), {"XAUUSD", "SL->BE", "-", "-", "-", "-"}},
      {move_sl, {"XAUUSD", "SL", "-", "-", "4150.0", "-"}},
      {move_tp, {"XAUUSD", "TP", "-", "-", "4310.5", "-"}},
      {all, {"*", "CLOSE", "-", "-", "-", "-"}},
      {command(Action::kCloseTp), {"XAUUSD", "CLOSE_TP", "-", "-", "-", "-"}},
  };
  // Signal numbers 1..10 are added in order, so newest first puts 10 on top and 1 at the bottom.
  for (size_t i = 0; i < cases.size(); ++i) add(static_cast<std::int64_t>(i + 1), cases[i].sig);
  const std::vector<std::string> order = children(MainWindow::kSignalTree);
  ASSERT_EQ(order.size(), cases.size());
  EXPECT_EQ(order.front(), "10");
  EXPECT_EQ(order.back(), "1");
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string uid = std::to_string(i + 1);
    // Time, number, provider, the six signal columns, then the answer cell, which starts as
    // "waiting for EA...".
    std::vector<std::string> expected = {"14:05:09", uid, "Gold"};
    expected.insert(expected.end(), cases[i].columns.begin(), cases[i].columns.end());
    expected.push_back("waiting for EA...");
    EXPECT_EQ(row(MainWindow::kSignalTree, uid), expected) << uid;
  }
}

TEST_F(LiveTab, AnswersFromOneThenTwoTerminals) {
  add(1, trade());
  write_gold_signal(1);
  run_ea("MT5", "5123456");
  app_->live().poll_acks();
  // The lots come from the InpLots=0.02 input given to the answering run, not from the signal's
  // 0.04.
  const std::string opened = "BUY 0.02 XAUUSD at 4272.00 SL 4262.50: #100001 0.01 TP 4290.00";
  // "OPENED" plus two spaces is 8 characters; only this prefix is compared because text may follow
  // the detail.
  EXPECT_EQ(ea_cell(1).substr(0, 8 + opened.size()), "OPENED  " + opened);
  EXPECT_NE(log_pane().find("  [EA MT5 5123456] #1 OPENED: " + opened), std::string::npos);
  EXPECT_FALSE(answers_left());  // answers are deleted once read

  // A second terminal answers the same signal: the cell then lists each answer as "terminal
  // account: status", joined by "  |  ", without the details.
  run_ea("MT4", "77001");
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(1), "MT5 5123456: OPENED  |  MT4 77001: OPENED");
  EXPECT_NE(log_pane().find("  [EA MT4 77001] #1 OPENED: " + opened), std::string::npos);
  EXPECT_TRUE((app_->live().awaiting_count() == 0));
}

// Worked delay: posted 1765000000, taken 0.9 s later, written 0.012 s after that, executed at
// 1765000002.412; total 2.412 s shows as "2.4 s", the steps as 900 ms, 12 ms and 1.5 s (2.412 -
// 0.912). CRLF line endings are read too.
TEST_F(LiveTab, AnAnswerWithItsExecutionTimeSaysWhatTheWayCost) {
  SignalRow row{"14:05:09", 8, "Gold", trade()};
  row.times = {1'765'000'000, 1'765'000'000.9, 1'765'000'000.912};
  app_->live().add_signal_row(row);
  write_ack("qvack_MT5_8.txt",
            "UID=8\r\nTERMINAL=MT5\r\nACCOUNT=5123456\r\nSTATUS=OPENED\r\nDETAIL=#100001 0.01\r\n"
            "EXEC_TIME=1765000002.412\r\n");
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(8), "OPENED  #100001 0.01  [2.4 s after the post]");
  EXPECT_NE(log_pane().find("  [EA MT5 5123456] #8 OPENED: #100001 0.01 - 2.4 s from post to "
                            "trade (Telegram 900 ms, Quorvane 12 ms, terminal 1.5 s)\n"),
            std::string::npos);
}

// Exactly 15 s after the row is shown is not yet a timeout; the mark needs more than 15 s, and its
// log line must appear only once.
TEST_F(LiveTab, NoAnswerWithin15SecondsIsReportedOnceAndALateAnswerReplacesIt) {
  const double shown = desktop_.clock;
  add(57, trade());
  desktop_.clock = shown + 15;
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(57), "waiting for EA...");
  desktop_.clock = shown + 16;
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(57), "EA NOT RESPONDING");
  const std::string line =
      "#57: no answer from any EA after 15s - check MetaTrader is open, QV_Receiver_EA v3.0 is "
      "on a chart and Algo Trading is ON.";
  EXPECT_NE(log_pane().find(line), std::string::npos);
  desktop_.clock = shown + 40;
  app_->live().poll_acks();
  // find and rfind agree only when the line occurs a single time in the pane.
  EXPECT_EQ(log_pane().find(line), log_pane().rfind(line));  // logged once

  // A file name without a terminal part is still read; the late answer overwrites the "not
  // responding" mark.
  write_ack("qvack_57.txt", "UID=57\nTERMINAL=MT5\nACCOUNT=1\nSTATUS=OK\nDETAIL=late\n");
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(57), "OK  late");
}

// Answers that come before their row are kept and shown when the row is added, and the signal is
// then not awaited at all.
TEST_F(LiveTab, AnswersBeforeTheRowAndBrokenAnswers) {
  AckFields early{{"UID", "9"}, {"TERMINAL", "MT5"}, {"ACCOUNT", "1"}, {"STATUS", "FILLED"}};
  app_->live().on_ack(early);
  early["TERMINAL"] = "MT4";
  app_->live().on_ack(early);
  add(9, trade());
  EXPECT_EQ(ea_cell(9), "FILLED   |  FILLED ");  // status, a space, its (empty) detail
  EXPECT_FALSE(app_->live().awaiting(9));

  // A non-numeric UID and a missing UID are both deleted without touching any cell; a file not
  // named qvack_* is left alone.
  write_ack("qvack_bad.txt", "UID=nine\nSTATUS=OK\n");
  write_ack("qvack_nouid.txt", "STATUS=OK\n");
  write_ack("other.txt", "UID=9\nSTATUS=ZZZ\n");
  app_->live().poll_acks();
  EXPECT_FALSE(fs::exists(out() / "qvack_bad.txt"));
  EXPECT_FALSE(fs::exists(out() / "qvack_nouid.txt"));
  EXPECT_TRUE(fs::exists(out() / "other.txt"));
  EXPECT_EQ(ea_cell(9), "FILLED   |  FILLED ");
}

// A folder that does not exist must make poll_acks log no reader error.
TEST_F(LiveTab, AMissingOutputFolderIsNoError) {
  app_->settings().output_dir = path_to_utf8(dir_ / "nowhere");
  app_->live().poll_acks();
  EXPECT_EQ(log_pane().find("EA status reader error"), std::string::npos);
}

// Brackets, braces and $ in outside text must reach cells and log exactly as written; the file
// check shows that no bracketed command was run.
TEST_F(LiveTab, TclSyntaxInOutsideTextIsShownAsWritten) {
  const std::string evil = "[exec touch /tmp/qv_live_pwned] {";
  add(3, trade(), evil);
  EXPECT_EQ(row(MainWindow::kSignalTree, "3")[2], evil);
  write_ack("qvack_3.txt", "UID=3\nTERMINAL=" + evil + "\nSTATUS=$env(HOME)\nDETAIL=}\n");
  app_->live().poll_acks();
  EXPECT_EQ(ea_cell(3), "$env(HOME)  }");
  EXPECT_NE(log_pane().find("[EA " + evil + "] #3 $env(HOME): }"), std::string::npos);
  EXPECT_FALSE(fs::exists("/tmp/qv_live_pwned"));
}

// Drives the full path from an injected Telegram message through the copier to the live list.
class LiveCopying : public LiveWindowTest {};

TEST_F(LiveCopying, ACopiedSignalReachesTheLiveList) {
  // Signed in, with credentials and auto_start saved, so the opened window begins copying by
  // itself.
  tg_.set_authorized(true);
  const std::string evil = "Gold [exec touch /tmp/qv_copy_pwned] {";
  Settings s = defaults();
  s.api_id = "123";
  s.api_hash = "0123456789abcdef0123456789abcdef";
  s.auto_start = true;
  s.providers = {provider("a1b2c3d4", evil, -1001)};
  save_config(s);
  open();
  ASSERT_TRUE(until([&] { return app_->listening(); }));
  // Starting to copy selects the live tab.
  EXPECT_EQ(call({MainWindow::kNotebook, "select"}), ".nb.live");
  MessageEvent ev;
  ev.chat = -1001;
  ev.id = 5;
  // Dated two seconds before the fixture clock's now, so it is a recent message.
  ev.date = clock_.now() - 2;
  ev.sender = -1001;
  ev.text = "XAUUSD BUY 4272\nSL 4262\nTP 4290";
  tg_.inject(ev);
  // The first copied signal gets number 1; column 5 is the entry and the file qvsig_1.txt is
  // written to the output folder.
  ASSERT_TRUE(until([&] { return !children(MainWindow::kSignalTree).empty(); }));
  const auto r = row(MainWindow::kSignalTree, "1");
  EXPECT_EQ(r[2], evil);
  EXPECT_EQ(r[3], "XAUUSD");
  EXPECT_EQ(r[5], "4272-4272");
  EXPECT_EQ(r.back(), "waiting for EA...");
  EXPECT_NE(log_pane().find("[" + evil + "] SIGNAL #1: "), std::string::npos);
  EXPECT_TRUE(fs::exists(utf8_to_path(app_->settings().output_dir) / "qvsig_1.txt"));
  EXPECT_FALSE(fs::exists("/tmp/qv_copy_pwned"));
}

TEST_F(LiveCopying, ChangingTheFolderWhileCopyingMovesTheSignalsAndTheScanTogether) {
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

  // A non-ASCII folder name checks that the path is built from UTF-8 text in both directions.
  const fs::path second = dir_ / "second \xC3\xA9";  // not ASCII: the path is made from UTF-8
  // Changing the folder while copying restarts the listener, which logs the reason and the new
  // target; the test waits for that line.
  tk_->set_var(vars::kOut, path_to_utf8(second));
  app_->account().store_settings();
  ASSERT_TRUE(until(
      [&] { return log_pane().find("Signals go to: " + second.string()) != std::string::npos; }));
  EXPECT_NE(log_pane().find("Output folder changed - restarting listener."), std::string::npos);
  MessageEvent ev;
  ev.chat = -1001;
  ev.id = 5;
  ev.date = clock_.now() - 2;
  ev.text = "XAUUSD BUY 4272\nSL 4262\nTP 4290";
  tg_.inject(ev);
  ASSERT_TRUE(until([&] { return !children(MainWindow::kSignalTree).empty(); }));
  // After the restart the signal is written only to the new folder.
  EXPECT_TRUE(fs::exists(second / "qvsig_1.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "first" / "qvsig_1.txt"));

  // The answer is looked for where the signal went.
  qv::write_file(second / "qvack_mt5.txt", "UID=1\nTERMINAL=MT5\nSTATUS=OK\nDETAIL=filled\n");
  // The scan follows the folder too: the answer is read from, and deleted in, the new folder.
  app_->live().poll_acks();
  EXPECT_EQ(row(MainWindow::kSignalTree, "1").back(), "OK  filled");
  EXPECT_FALSE(fs::exists(second / "qvack_mt5.txt"));
}

}  // namespace
}  // namespace qv
