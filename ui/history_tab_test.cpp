/*
 * Drives the history and performance tabs of a real window against a fake desktop whose clock
 * reads 2025-06-15. Each test fills the history file, either through the fixture's append or by
 * writing its text by hand, then opens the window and reads back what the tree views and Tk
 * variables show. Range choices go through the combobox's own event, and the fixture waits for the
 * redraw before anything is checked. The live test instead feeds messages through the fake
 * messaging client and waits until the pipeline has redrawn both tabs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "history/csv.h"
#include "history/history.h"
#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Tree paths of the daily totals, of every signal in the range, and of the performance table.
const std::string kDaily = ".nb.history.dailyf.tree";
const std::string kAll = ".nb.history.allf.tree";
const std::string kProfit = ".nb.profit.treef.tree";

// Reads the -values of each top-level item in the order the tree shows them, so the tests compare
// what the user sees rather than any model behind it.
std::vector<std::vector<std::string>> tree_rows(tk::Tk& t, const std::string& tree) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& id : list_texts(t.call({tree, "children", ""}))) {
    out.push_back(list_texts(t.call({tree, "item", id, "-values"})));
  }
  return out;
}

// The fake desktop's clock reads 2025-06-15 (UTC) in these tests.
class HistoryTab : public WindowTest {
 protected:
  // Each call takes the next uid, and that uid is also the row's minute, so the third append is
  // stamped 09:03:00 and a later test can tell rows apart by their minute alone.
  void append(const char* date, const char* provider, const char* dir, double lo, double hi) {
    Signal s;
    s.symbol = "XAUUSD";
    // "BUY" and "SELL" parse as a side; any other text is stored as the signal's action.
    if (auto side = side_from_text(dir)) {
      s.side = *side;
    } else {
      s.action = action_from_text(dir);
    }
    s.entry_lo = lo;
    s.entry_hi = hi;
    s.sl = 4265;
    s.tps = {4286, 4295, 0, 0};
    s.lots = 0.04;
    s.uid = ++uid_;
    LocalDateTime t;
    std::sscanf(date, "%d-%d-%d", &t.year, &t.month, &t.day);
    t.hour = 9;
    t.minute = static_cast<int>(uid_);
    t.microsecond = 1;  // never a pruning
    history_append(paths_.history_path, provider, s, t);
  }
  std::vector<std::vector<std::string>> rows_of(const std::string& tree) {
    return tree_rows(*tk_, tree);
  }
  // Setting the variable alone redraws nothing, so the combobox's selection event is fired as a
  // user's choice would fire it, and history_drawn waits until the trees have been redrawn.
  void choose_range(const std::string& choice) {
    tk_->set_var(vars::kHistRange, choice);
    call({"event", "generate", ".nb.history.show.range", "<<ComboboxSelected>>"});
    history_drawn();
  }
  std::int64_t uid_ = 0;
};

// The default range is "Last 7 days", which starts on 2025-06-09 (15 minus 6), so the 2025-06-06
// row is left out: 5 signals over 3 days.
TEST_F(HistoryTab, RangesDailyTotalsAndTheSummary) {
  append("2025-06-06", "Gold", "BUY", 4272, 4277);  // 9 days back
  append("2025-06-09", "Scalper", "SELL", 0, 0);    // 6 days back: the edge of "Last 7 days"
  append("2025-06-14", "Gold", "BUY", 4272, 4277);
  append("2025-06-15", "Scalper", "BUY", 4272, 4277);
  append("2025-06-15", "Gold", "SELL", 4272, 4277);
  append("2025-06-15", "Gold", "BUY", 4272, 4277);
  open();
  EXPECT_EQ(var(vars::kHistRange), "Last 7 days");
  EXPECT_EQ(var(vars::kHistSummary), "5 signal(s) copied in this range across 3 day(s).");
  EXPECT_EQ(rows_of(kDaily),
            (std::vector<std::vector<std::string>>{{"2025-06-15", "3", "Gold 2, Scalper 1"},
                                                   {"2025-06-14", "1", "Gold 1"},
                                                   {"2025-06-09", "1", "Scalper 1"}}));
  // Every signal, last row of the file first.
  const auto all = rows_of(kAll);
  ASSERT_EQ(all.size(), 5u);
  // The sixth append (uid 6, so 09:06:00) is the last row of the file; its entry is shown as lo-hi
  // and its two zero targets are dropped.
  EXPECT_EQ(all[0],
            (std::vector<std::string>{"2025-06-15", "09:06:00", "Gold", "XAUUSD", "BUY",
                                      "4272.0-4277.0", "4265.0", "4286.0 / 4295.0", "0.04"}));
  EXPECT_EQ(all[4][0], "2025-06-09");
  // A zero entry_lo shows as "market".
  EXPECT_EQ(all[4][5], "market");

  struct Case {
    const char* range;
    const char* summary;
  };
  // Both longer ranges take in 2025-06-06 as well, giving 6 signals over 4 days; the list ends on
  // "Last 7 days" so the tab is left at the default.
  for (const Case& c :
       {Case{"Today", "3 signal(s) copied in this range across 1 day(s)."},
        Case{"Last 30 days", "6 signal(s) copied in this range across 4 day(s)."},
        Case{"Last 90 days (all)", "6 signal(s) copied in this range across 4 day(s)."},
        Case{"Last 7 days", "5 signal(s) copied in this range across 3 day(s)."}}) {
    choose_range(c.range);
    EXPECT_EQ(var(vars::kHistSummary), c.summary) << c.range;
  }
  choose_range("Today");
  EXPECT_EQ(rows_of(kAll).size(), 3u);
  EXPECT_EQ(app_->history().cutoff(), "2025-06-15");
  // cutoff() reads the variable directly, so no event is needed to see how an unknown choice is
  // treated.
  tk_->set_var(vars::kHistRange, "something else");  // counts as seven days
  EXPECT_EQ(app_->history().cutoff(), "2025-06-09");
}

TEST_F(HistoryTab, RefreshKeepsTheListInStepWithTheFile) {
  // A time reads "09:MM:00", so characters 3 and 4 are the minute, which append made equal to the
  // uid.
  const auto times = [&] {
    std::vector<std::string> out;
    for (const auto& r : rows_of(kAll)) out.push_back(r[1].substr(3, 2));  // the minute: uid
    return out;
  };
  append("2025-06-14", "Gold", "BUY", 1, 1);
  append("2025-06-15", "Gold", "BUY", 1, 1);
  open();
  EXPECT_EQ(times(), (std::vector<std::string>{"02", "01"}));
  // The item ids kept here are compared below: after a refresh the rows already shown must keep
  // their ids and sit below the new ones.
  const auto first_ids = children(kAll);
  // New signals go on top; the rows already shown stay as they are.
  append("2025-06-15", "Gold", "SELL", 1, 1);
  append("2025-06-15", "Gold", "SELL", 1, 1);
  app_->refresh_history();
  EXPECT_EQ(times(), (std::vector<std::string>{"04", "03", "02", "01"}));
  const auto ids = children(kAll);
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 2, ids.end()), first_ids);
  // The oldest row leaves the range (the next day) while another arrives.
  desktop_.clock += 86400 * 6;
  append("2025-06-20", "Gold", "SELL", 1, 1);
  app_->refresh_history();
  EXPECT_EQ(times(), (std::vector<std::string>{"05", "04", "03", "02"}));
  // A file rewritten in between (pruned, or edited by hand): the list follows it.
  const std::string text = qv::read_file(paths_.history_path);
  std::string edited = text;
  // ",3,Gold," is the uid field of the third row followed by its provider, eight characters in
  // all; newest first, uid 3 is row index 2.
  edited.replace(edited.find(",3,Gold,"), 8, ",3,Other,");
  qv::write_file(paths_.history_path, edited);
  app_->refresh_history();
  EXPECT_EQ(times(), (std::vector<std::string>{"05", "04", "03", "02"}));
  EXPECT_EQ(rows_of(kAll)[2][2], "Other");
  // Only the header line, up to and including the first CRLF, is kept, so the file holds no rows.
  qv::write_file(paths_.history_path, text.substr(0, text.find("\r\n") + 2));
  app_->refresh_history();
  EXPECT_TRUE(times().empty());
  EXPECT_EQ(var(vars::kHistSummary), "0 signal(s) copied in this range across 0 day(s).");
}

// The file rows are reversed on screen, so all[4] is the row with uid 1. Numbers are shown as
// stored ("4286", not "4286.0"), zero or empty targets are dropped, an empty or zero entry shows
// "market", and an equal low and high shows one price.
TEST_F(HistoryTab, EntryAndTakeProfitColumnsAsStoredByHand) {
  fs::create_directories(paths_.app_dir);
  // Written by hand: texts the program itself would not write, a short row, quoted fields.
  qv::write_file(
      paths_.history_path,
      "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n"
      "2025-06-15,10:00:01,1,A,XAUUSD,BUY,0,0,4265,4286,0,0.0,,0.04\r\n"
      "2025-06-15,10:00:02,2,A,XAUUSD,BUY,,,4265,0.0,4295,,4310,0.04\r\n"
      "2025-06-15,10:00:03,3,A,XAUUSD,BUY,4272,4272,4265,4286,,,,0.04\r\n"
      "2025-06-15,10:00:04,4,\"Gold, \"\"VIP\"\"\",XAUUSD,SELL,4272,4277,4280,0,0,0,0,0.04\r\n"
      "2025-06-15,10:00:05,5\r\n");
  open();
  const auto all = rows_of(kAll);
  ASSERT_EQ(all.size(), 5u);
  struct Case {
    size_t row;
    const char *provider, *entry, *tps;
  };
  for (const Case& c : {Case{4, "A", "market", "4286"}, Case{3, "A", "market", "4295 / 4310"},
                        Case{2, "A", "4272", "4286"}, Case{1, "Gold, \"VIP\"", "4272-4277", ""},
                        Case{0, "", "market", ""}}) {
    // The quoted provider comes back unquoted, with its comma kept and its doubled quotes read as
    // single ones.
    EXPECT_EQ(all[c.row][2], c.provider) << c.row;
    EXPECT_EQ(all[c.row][5], c.entry) << c.row;
    EXPECT_EQ(all[c.row][7], c.tps) << c.row;
  }
  // The short row has no provider column: "?" in the daily totals.
  EXPECT_EQ(rows_of(kDaily)[0][2], "? 1, A 3, Gold, \"VIP\" 1");
}

// Commands are in the history with their action as the direction; they have no entry, stop or
// targets of their own, so they show none (a "market" entry would say they opened a trade).
TEST_F(HistoryTab, CommandsShowTheirActionAndNoPrices) {
  fs::create_directories(paths_.app_dir);
  qv::write_file(paths_.history_path,
                 "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n"
                 "2025-06-15,10:00:01,1,A,XAUUSD,BUY,0.0,0.0,4265.0,4286.0,0.0,0.0,0.0,0.04\r\n"
                 "2025-06-15,10:00:02,2,A,XAUUSD,MODIFY_SL,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.04\r\n"
                 "2025-06-15,10:00:03,3,A,*,CLOSE,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.04\r\n");
  open();
  // The command rows show "-" in the entry, stop, targets and lots columns, even though the stored
  // lots field is 0.04; the trade row keeps "4265.0" exactly as it is written in the file.
  EXPECT_EQ(
      rows_of(kAll),
      (std::vector<std::vector<std::string>>{
          {"2025-06-15", "10:00:03", "A", "*", "CLOSE", "-", "-", "-", "-"},
          {"2025-06-15", "10:00:02", "A", "XAUUSD", "MODIFY_SL", "-", "-", "-", "-"},
          {"2025-06-15", "10:00:01", "A", "XAUUSD", "BUY", "market", "4265.0", "4286.0", "0.04"}}));
  EXPECT_EQ(var(vars::kHistSummary), "3 signal(s) copied in this range across 1 day(s).");
}

// Nothing is appended here, so no history file exists at all.
TEST_F(HistoryTab, EmptyHistory) {
  open();
  EXPECT_EQ(var(vars::kHistSummary), "0 signal(s) copied in this range across 0 day(s).");
  EXPECT_TRUE(children(kAll).empty());
  EXPECT_TRUE(children(kProfit).empty());
  // With nothing to export the info box appears and no save dialog is ever asked.
  call({".nb.history.bar.export", "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "info");
  EXPECT_EQ(desktop_.boxes[0].title, "Quorvane");
  EXPECT_EQ(desktop_.boxes[0].text, "No history to export yet.");
  EXPECT_TRUE(desktop_.save_questions.empty());
}

// The tab shows only today, yet the export writes both rows, the one from 2025-06-01 included.
TEST_F(HistoryTab, ExportWritesTheWholeHistoryWhateverTheRange) {
  append("2025-06-01", "Gold, \"VIP\"", "BUY", 4272, 4277);
  append("2025-06-15", "Scalper", "SELL", 0, 0);
  open();
  choose_range("Today");
  const fs::path target = dir_ / "out" / "export.csv";
  fs::create_directories(target.parent_path());
  desktop_.save_choice = path_to_utf8(target);
  call({".nb.history.bar.export", "invoke"});
  ASSERT_EQ(desktop_.save_questions.size(), 1u);
  EXPECT_EQ(desktop_.save_questions[0],
            (std::vector<std::string>{".csv", "quorvane_history.csv", "CSV files", "*.csv"}));
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Exported 2 rows to\n" + path_to_utf8(target));
  const std::string text = qv::read_file(target);
  // The header starts with "date", so these three bytes show that nothing precedes it.
  EXPECT_EQ(text.substr(0, 3), "dat");  // no byte-order mark
  const auto rows = csv_parse(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::vector<std::string>(kHistoryFields.begin(), kHistoryFields.end()));
  EXPECT_EQ(rows[1][3], "Gold, \"VIP\"");
  EXPECT_EQ(rows[2][0], "2025-06-15");
  // The file is exactly what the history holds.
  EXPECT_EQ(text, qv::read_file(paths_.history_path));

  // Cancelled: nothing at all; a folder that cannot be written: the error box.
  desktop_.boxes.clear();
  // With no choice the fake save dialog answers as if cancelled; these cases use the performance
  // tab's export button.
  desktop_.save_choice.reset();
  call({".nb.profit.bar.export", "invoke"});
  EXPECT_TRUE(desktop_.boxes.empty());
  // The "missing" folder is never created, so the write fails and the failure's reason fills the
  // error box.
  desktop_.save_choice = path_to_utf8(dir_ / "missing" / "export.csv");
  call({".nb.profit.bar.export", "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "error");
#ifdef _WIN32
  // Windows words the reason itself ("The system cannot find the path specified.").
  const std::string head = "Could not save file:\n";
  EXPECT_TRUE(desktop_.boxes[0].text.starts_with(head)) << desktop_.boxes[0].text;
  EXPECT_GT(desktop_.boxes[0].text.size(), head.size()) << "no reason given";
#else
  EXPECT_EQ(desktop_.boxes[0].text, "Could not save file:\nNo such file or directory");
#endif
}

// The performance tab exports the table it shows, under a name of its own.
TEST_F(HistoryTab, PerformanceExportIsTheTableShown) {
  // Empty history: the performance tab has its own wording and asks for no file.
  open();
  call({".nb.profit.bar.export", "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "No signals to export yet.");
  EXPECT_TRUE(desktop_.save_questions.empty());

  append("2025-06-14", "Gold, \"VIP\"", "BUY", 4272, 4277);
  append("2025-06-15", "Gold, \"VIP\"", "SELL", 0, 0);
  // This provider name starts with "="; in the exported file it is written with a leading
  // apostrophe.
  append("2025-06-15", "=HYPERLINK(\"x\")", "BUY", 0, 0);
  app_->refresh_profit();
  const fs::path target = dir_ / "performance.csv";
  desktop_.boxes.clear();
  desktop_.save_choice = path_to_utf8(target);
  call({".nb.profit.bar.export", "invoke"});
  ASSERT_EQ(desktop_.save_questions.size(), 1u);
  EXPECT_EQ(desktop_.save_questions[0],
            (std::vector<std::string>{".csv", "quorvane_performance.csv", "CSV files", "*.csv"}));
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Exported 2 rows to\n" + path_to_utf8(target));
  EXPECT_EQ(csv_parse(qv::read_file(target)),
            (std::vector<std::vector<std::string>>{
                {"Provider", "Signals", "Buys", "Sells", "Close cmds", "Last activity"},
                {"'=HYPERLINK(\"x\")", "1", "1", "0", "0", "2025-06-15 09:03:00"},
                {"Gold, \"VIP\"", "2", "1", "1", "0", "2025-06-15 09:02:00"}}));
}

// Gold has four rows but counts 3 signals: the TRADE row is left out of the counts, yet its
// 11:00:00 is still Gold's last activity. That time is the latest of the rows even though the file
// does not keep them in time order.
TEST_F(HistoryTab, PerformanceCountsPerProvider) {
  fs::create_directories(paths_.app_dir);
  qv::write_file(paths_.history_path,
                 "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n"
                 "2025-06-14,10:00:00,1,Gold,XAUUSD,BUY,0,0,1,2,0,0,0,1\r\n"
                 "2025-06-15,09:00:00,2,Gold,XAUUSD,SELL,0,0,1,2,0,0,0,1\r\n"
                 "2025-06-13,23:00:00,3,Gold,XAUUSD,BUY,0,0,1,2,0,0,0,1\r\n"
                 "2025-06-15,11:00:00,4,Gold,XAUUSD,TRADE,0,0,1,2,0,0,0,1\r\n"
                 "2025-06-12,08:00:00,5,Cmds,*,CLOSE,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-12,09:00:00,6,Cmds,*,MODIFY_BE,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-12,10:00:00,7,Cmds,*,CLOSE_PARTIAL,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-12,11:00:00,8,Cmds,*,MODIFY_SL,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-12,12:00:00,9,Cmds,*,MODIFY_TP,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-12,12:30:00,11,Cmds,XAUUSD,CLOSE_TP,0,0,0,0,0,0,0,0\r\n"
                 "2025-06-11,,10\r\n");
  // Each command action counts in "Close cmds", so Cmds shows 6 and 6. The short row with an empty
  // time shows "?" with zero counts, and its last activity is only the date.
  open();
  EXPECT_EQ(rows_of(kProfit), (std::vector<std::vector<std::string>>{
                                  {"?", "0", "0", "0", "0", "2025-06-11"},
                                  {"Cmds", "6", "0", "0", "6", "2025-06-12 12:30:00"},
                                  {"Gold", "3", "2", "1", "0", "2025-06-15 11:00:00"}}));
}

using LiveHistoryTab = LiveWindowTest;

TEST_F(LiveHistoryTab, SignalsCopiedByThePipelineRedrawBothTabs) {
  tg_.set_authorized(true);
  Settings s = defaults();
  s.api_id = "123";
  s.api_hash = "0123456789abcdef0123456789abcdef";
  s.output_dir = path_to_utf8(dir_ / "out");
  s.providers.push_back(provider("a1b2c3d4", "Gold", -1001));
  save_config(s);
  // The desktop clock is set to the pipeline's clock so the range's cutoff matches the messages'
  // dates.
  desktop_.clock = clock_.now();
  open();
  app_->account().auto_connect();  // rather than waiting for its timer
  ASSERT_TRUE(until([&] { return app_->signed_in(); }));
  app_->start_listening();
  ASSERT_TRUE(until([&] { return app_->listening(); }));
  const double now = clock_.now();
  struct Msg {
    double at;
    const char* text;
  };
  std::int64_t id = 10;
  // The messages are dated three days back, one day back and now twice, which gives 3 days. Newest
  // first, the last message (BUY NOW) is row 0, the close command row 1 and the two-target SELL
  // row 2.
  for (const Msg& m :
       {Msg{now - 3 * 86400, "XAUUSD BUY 4272 - 4277\nSL 4265\nTP 4286"},
        Msg{now - 86400, "XAUUSD SELL 4300\nSL 4310\nTP 4290\nTP 4280"},
        Msg{now, "Close all XAUUSD now"}, Msg{now, "XAUUSD BUY NOW\nSL 4265\nTP 4290"}}) {
    MessageEvent ev;
    ev.chat = -1001;
    ev.id = ++id;
    ev.date = m.at;
    ev.now = m.at;
    ev.sender = -1001;
    ev.text = m.text;
    tg_.inject(ev);
  }
  // Waits until all four messages show in the live tab's own tree.
  ASSERT_TRUE(until([&] { return children(MainWindow::kSignalTree).size() == 4; }));
  // The tabs are redrawn from a read of the history made off the window's thread.
  ASSERT_TRUE(until([&] { return !app_->history_redraw_pending(); }));
  const auto rows_of = [&](const std::string& tree) { return tree_rows(*tk_, tree); };
  // No refresh by hand: the live rows redrew both tabs.
  EXPECT_EQ(var(vars::kHistSummary), "4 signal(s) copied in this range across 3 day(s).");
  EXPECT_EQ(rows_of(kAll)[0][5], "market");
  EXPECT_EQ(rows_of(kAll)[1][4], "CLOSE");
  EXPECT_EQ(rows_of(kAll)[2][7], "4290.0 / 4280.0");
  // "Close cmds" counts the command: it is in the history too.
  EXPECT_EQ(rows_of(kProfit), (std::vector<std::vector<std::string>>{
                                  {"Gold", "4", "2", "1", "1", rows_of(kProfit)[0][5]}}));
}

}  // namespace
}  // namespace qv
