/*
 * Runs the history log's public functions against real files in a fresh TempDir per test: appends
 * that create the header and quote awkward names, reads of missing or header-only files, pruning
 * judged by the dates the rows themselves show, hand-edited files, failures that must leave the
 * file unchanged, restoring missing or cut rows, the highest uid, the spreadsheet export and
 * concurrent appends. Helpers build whole rows with dates counted back from the tests' fixed end
 * day, so a pruning case is checked as the range of uids left behind.
 */
#include "history/history.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/testing/file_size_limit.h"
#include "app/testing/temp_dir.h"
#include "history/csv.h"
#include "parser/testing/signal_samples.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Byte-exact header of a new file; rows built by the helpers below follow this column order and
// "\r\n" ending so read_file comparisons match what history_append writes.
constexpr const char* kHeader =
    "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n";

// Two take-profits set and the last two zeroed, so tp3 and tp4 come out as "0.0"; an unset uid
// leaves the uid column empty.
Signal trade(std::optional<std::int64_t> uid = 7) {
  Signal s = gold_zone_trade();
  s.tps = {4286.0, 4295.0, 0.0, 0.0};
  s.uid = uid;
  return s;
}

// 2026-03-31 14:05:09.
LocalDateTime at(int microsecond = 1, int year = 2026, int month = 3, int day = 31) {
  // The microsecond never shows in a row: the expected rows carry only hours, minutes and seconds.
  return {year, month, day, 14, 5, 9, microsecond};
}

// A full 14-field row with fixed prices under provider "P"; an empty uid gives an empty uid
// column, a non-number uid is kept as text.
std::string dated_row(const char* date, const char* uid) {
  return std::string(date) + ",10:00:00," + uid +
         ",P,XAUUSD,BUY,1.0,1.0,0.5,2.0,0.0,0.0,0.0,0.04\r\n";
}

TEST(History, FirstAppendWritesHeaderThenRow) {
  TempDir dir;
  history_append(dir / "history.csv", "Gold VIP", trade(), at());
  // A provider with a comma, quotes and a line break must come out quoted with its quotes doubled,
  // and read back unchanged.
  history_append(dir / "history.csv", "Gold, \"VIP\"\r\nline two", trade(std::nullopt), at());
  EXPECT_EQ(
      read_file(dir / "history.csv"),
      std::string(kHeader) +
          "2026-03-31,14:05:09,7,Gold "
          "VIP,XAUUSD,BUY,4272.0,4277.0,4265.0,4286.0,4295.0,0.0,0.0,0.04\r\n"
          "2026-03-31,14:05:09,,\"Gold, \"\"VIP\"\"\r\nline two\",XAUUSD,BUY,4272.0,4277.0,4265.0,"
          "4286.0,4295.0,0.0,0.0,0.04\r\n");
  const auto rows = history_read(dir / "history.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].get("provider"), "Gold, \"VIP\"\r\nline two");
  EXPECT_EQ(rows[1].get("uid"), "");
  EXPECT_EQ(rows[0].get("tp2"), "4295.0");
}

TEST(History, AnEmptyFileGetsItsHeader) {
  TempDir dir;
  // An existing but empty file must still get the header first; otherwise the first row would be
  // read as the header and no rows would come back.
  write_file(dir / "history.csv", "");  // created, then cut short before the header
  history_append(dir / "history.csv", "P", trade(), at());
  const auto rows = history_read(dir / "history.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get("uid"), "7");
}

TEST(History, ReadGivesNothingForMissingOrHeaderOnlyFiles) {
  TempDir dir;
  EXPECT_TRUE(history_read(dir / "history.csv").empty());
  write_file(dir / "history.csv", kHeader);
  EXPECT_TRUE(history_read(dir / "history.csv").empty());
  write_file(dir / "empty.csv", "");
  EXPECT_TRUE(history_read(dir / "empty.csv").empty());
  // A directory under the file's name counts as a file that cannot be read.
  fs::create_directory(dir / "folder.csv");
  EXPECT_TRUE(history_read(dir / "folder.csv").empty());
}

// Rows "date,10:00:00,uid,..." with the uids 1, 2, ... in file order.
std::string rows_dated(const std::vector<std::string>& dates) {
  std::string out = kHeader;
  for (size_t i = 0; i < dates.size(); ++i)
    out += dated_row(dates[i].c_str(), std::to_string(i + 1).c_str());
  return out;
}

// One date a day, from `first` days before `end` to `last` days before it.
std::vector<std::string> daily(int first, int last = 0, int end_year = 2026) {
  namespace c = std::chrono;
  std::vector<std::string> out;
  for (int back = first; back >= last; --back) {
    // sys_days arithmetic crosses month and year ends; daily(95) gives 96 dates (95 days back
    // through the end day), daily(95, 91) gives 5.
    const c::year_month_day d{c::sys_days(c::year{end_year} / c::March / 31) - c::days{back}};
    out.push_back(fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                              static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())));
  }
  return out;
}

std::vector<std::string> kept_uids(const fs::path& path) {
  std::vector<std::string> out;
  for (const HistoryRow& row : history_read(path)) out.push_back(row.get("uid"));
  return out;
}

std::vector<std::string> uids(int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(std::to_string(i));
  return out;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Pruning keeps the last 90 days the history shows. A clock set a year ahead, or one row dated
// far away, once made pruning delete every earlier row without a word.
TEST(History, PruningDropsOnlyRowsThatAreOldByTheHistoryItself) {
  // Worked case one: daily(95) makes uids 1 to 96; the five rows 95 to 91 days back are more than
  // 90 days old, so uids 6 to 96 stay. In the pause case, 101 rows run 300 to 200 days back, then
  // 11 rows end on the end day; the long gap counts as 3 days, so a row k days back counts as 13 +
  // (k - 200) days old and goes when k exceeds 277, which is 23 rows.
  const struct {
    const char* name;
    std::vector<std::string> dates;
    LocalDateTime now;
    std::vector<std::string> kept;
    size_t pruned;
  } cases[] = {
      {"a row a day: 90 days back stays, 91 goes", daily(95), at(), uids(6, 96), 5},
      {"no date goes, a date that is no date stays",
       joined({daily(95, 91), {"", "Z-not-a-date"}, daily(90)}), at(),
       joined({uids(7, 7), uids(8, 98)}), 6},
      // The stretch to the first row of the wrong year counts as kHistoryGapDays: rows 88 to
      // 90 days old go that much early, no others.
      {"the clock a year ahead at the last row", joined({daily(95), {"2027-03-31"}}),
       at(1, 2027, 3, 31), uids(9, 97), 8},
      // 20 days copied under the wrong clock are 20 days gone by.
      {"the clock a year ahead for weeks", joined({daily(95), daily(20, 0, 2027)}),
       at(1, 2027, 3, 31), uids(29, 117), 28},
      {"one row dated years ahead in the middle",
       joined({daily(95, 50), {"2031-01-01"}, daily(49)}), at(), uids(6, 97), 5},
      {"one row dated a year back in the middle",
       joined({daily(95, 50), {"2025-01-01"}, daily(49)}), at(), uids(6, 97), 5},
      // The pause counts as kHistoryGapDays: only rows 90 days older than later ones go.
      {"half a year without signals", joined({daily(300, 200), daily(10)}), at(), uids(24, 112),
       23},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "history.csv";
    write_file(path, rows_dated(c.dates));
    const HistoryPruned pruned = history_prune(path, c.now);
    // Compared by uid so the kept rows are checked both in number and in file order.
    EXPECT_EQ(kept_uids(path), c.kept) << c.name;
    EXPECT_EQ(pruned.rows, c.pruned) << c.name;
    // The rewrite goes through a ".tmp" file renamed over the history, so none may be left behind.
    EXPECT_FALSE(fs::exists(dir / "history.csv.tmp")) << c.name;
  }
  TempDir dir;
  write_file(dir / "history.csv", rows_dated(daily(95)));
  const HistoryPruned pruned = history_prune(dir / "history.csv", at());
  // The dropped rows were 95 to 91 days back; first_date is the oldest of them, last_date the
  // newest.
  EXPECT_EQ(pruned.first_date, "2025-12-26");
  EXPECT_EQ(pruned.last_date, "2025-12-30");
}

TEST(History, AnAppendPrunesOnlyWhenAskedTo) {
  TempDir dir;
  // 95 rows from 95 days back to 1 day back; the plain append adds one and drops nothing.
  write_file(dir / "history.csv", rows_dated(daily(95, 1)));
  history_append(dir / "history.csv", "P", trade(), at(40));
  EXPECT_EQ(history_read(dir / "history.csv").size(), 96u);
  // With pruning asked for: 97 rows less the 5 older than 90 days leaves 92, and the oldest kept
  // is 90 days back.
  history_append(dir / "history.csv", "P", trade(), at(21), true);
  const auto rows = history_read(dir / "history.csv");
  ASSERT_EQ(rows.size(), 92u);
  EXPECT_EQ(rows[0].get("date"), "2025-12-31");
}

TEST(History, HandEditedFiles) {
  TempDir dir;
  const fs::path path = dir / "history.csv";

  // Short rows read with their missing columns absent, and pruning writes them out full width.
  write_file(path, std::string(kHeader) + "2026-03-30,10:00:00,9\r\n2026-03-30\n");
  auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].get("uid"), "9");
  EXPECT_EQ(rows[0].find("provider"), std::nullopt);
  // Short rows are written back padded with empty fields to the full 14 columns, and the bare "\n"
  // ending becomes "\r\n".
  history_prune(path, at());
  EXPECT_EQ(read_file(path), std::string(kHeader) + "2026-03-30,10:00:00,9,,,,,,,,,,,\r\n" +
                                 "2026-03-30,,,,,,,,,,,,,\r\n");

  // A byte-order mark put in front by a spreadsheet does not hide the date column.
  write_file(path, "\xEF\xBB\xBF" + std::string(kHeader) + dated_row("2026-03-30", "1"));
  EXPECT_EQ(history_read(path).at(0).get("date"), "2026-03-30");
  // The rewrite drops the byte-order mark; the file then starts with the plain header.
  history_prune(path, at());
  EXPECT_EQ(read_file(path), std::string(kHeader) + dated_row("2026-03-30", "1"));

  // A quote left open swallows the rest of the file into one field; nothing breaks.
  write_file(path, std::string(kHeader) + "2026-03-30,10:00:00,1,\"Gold\r\n" +
                       dated_row("2026-03-30", "2"));
  rows = history_read(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0].get("provider"), ::testing::StartsWith("Gold\r\n2026-03-30"));
}

TEST(History, ExtraColumnsFailThePruningAndLeaveTheFileAsItWas) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"long row", std::string(kHeader) +
                       "2026-03-30,10:00:00,1,P,X,BUY,1.0,1.0,0.5,2.0,0.0,0.0,0.0,0.04,note\r\n"},
      {"unknown header column",
       "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots,note\r\n" +
           dated_row("2026-03-30", "1")},
  };
  for (const auto& c : cases) {
    write_file(path, c.text);
    EXPECT_EQ(history_read(path).size(), 1u) << c.name;
    // The append itself goes through; the pruning it triggers reports the problem.
    EXPECT_THROW(history_append(path, "P", trade(), at(0), true), HistoryFormatError) << c.name;
    const std::string after = read_file(path);
    EXPECT_THAT(after, ::testing::StartsWith(c.text)) << c.name;
    EXPECT_EQ(history_read(path).size(), 2u) << c.name;
  }
  // Rows old enough to be dropped do not count.
  const std::string recent = rows_dated(daily(90));
  // This long row lies more than 90 days back, so the pruning drops it instead of failing, and the
  // file ends exactly as the recent rows alone.
  write_file(path, std::string(kHeader) + "2025-12-01,1,1,P,X,BUY,1,1,1,1,1,1,1,1,extra\r\n" +
                       recent.substr(std::string_view(kHeader).size()));
  EXPECT_NO_THROW(history_prune(path, at()));
  EXPECT_EQ(read_file(path), recent);
}

// A failed append was once swallowed: trades went out without a row and nobody was told.
TEST(History, FailuresToAppendOrToRewriteThrowAndLeaveTheFileAsItWas) {
  TempDir dir;
  // The append does not create the missing directory, so it fails and nothing is made on disk.
  EXPECT_THROW(history_append(dir / "missing" / "history.csv", "P", trade(), at()),
               std::system_error);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  const fs::path path = dir / "history.csv";
  const std::string text = std::string(kHeader) + dated_row("2026-03-30", "1");
  write_file(path, text);
  // A directory already taking the temporary file's name makes the rewrite fail before the rename,
  // so the history keeps its text.
  fs::create_directory(dir / "history.csv.tmp");  // the rewrite cannot create its temporary file
  EXPECT_THROW(history_prune(path, at()), std::system_error);
  EXPECT_EQ(read_file(path), text);
}

TEST(History, AnAppendAfterACutShortLineStartsANewLine) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  // The file ends in the middle of a row with no line ending.
  write_file(path, std::string(kHeader) + "2026-03-30,10:00:00,1,P,XAU");
  // The append must start a fresh line; joined to the partial one it would give a single malformed
  // row instead of two.
  history_append(path, "P", trade(), at());
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].get("uid"), "7");
  EXPECT_EQ(rows[1].size(), kHistoryFields.size());
}

#ifndef _WIN32
// A full disk, made real by the file-size limit: the write stops part-way and fails.
TEST(History, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  const std::string text = std::string(kHeader) + dated_row("2026-03-30", "1");
  write_file(path, text);
  {
    // The limit covers only this scope; the append after it has room again and must find no
    // leftover partial bytes.
    FileSizeLimit full(text.size() + 20);  // room for 20 bytes of a row of about 90
    EXPECT_THROW(history_append(path, "P", trade(), at()), std::system_error);
  }
  EXPECT_EQ(read_file(path), text);
  history_append(path, "P", trade(), at());
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].size(), kHistoryFields.size());
}
#endif

// The start-up repair once appended only the last record's row, and appended it again when
// the journal's last record was an old one; a row cut short stayed cut for good.
TEST(History, RestorePutsBackMissingAndCutRowsAndNeverDoublesOne) {
  // Row 7's name has a comma, quotes and a line break, so cutting it 30 bytes in leaves an open
  // quoted field.
  const std::string r7 = history_row_text("Gold, \"VIP\"\r\nline two", trade(7), at());
  const std::string r8 = history_row_text("P", trade(8), at());
  Signal close;
  close.action = Action::kClose;
  close.symbol = "*";
  close.uid = 9;
  const std::string r9 = history_row_text("P", close, at());
  const std::string old = std::string(kHeader) + dated_row("2026-03-30", "6");
  const struct {
    const char* name;
    std::string before;
    std::string after;
    std::vector<std::int64_t> appended, replaced;
  } cases[] = {
      {"no file", "-", std::string(kHeader) + r7 + r8 + r9, {7, 8, 9}, {}},
      {"all there", old + r7 + r8 + r9, old + r7 + r8 + r9, {}, {}},
      {"the last ones missing", old + r7, old + r7 + r8 + r9, {8, 9}, {}},
      {"cut in a quoted name", old + r7.substr(0, 30), old + r7 + r8 + r9, {8, 9}, {7}},
      {"cut in the last field",
       old + r8.substr(0, r8.size() - 4) + "\r\n" + r9,
       old + r8 + r9 + r7,
       {7},
       {8}},
      {"cut, then rows after it",
       old + r8.substr(0, 40) + "\r\n" + r9,
       old + r8 + r9 + r7,
       {7},
       {8}},
      {"a row of that number edited by hand",
       old + dated_row("2026-03-31", "8"),
       old + dated_row("2026-03-31", "8") + r7 + r9,
       {7, 9},
       {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "history.csv";
    if (c.before != "-") write_file(path, c.before);
    // The rows are given out of number order (9, 7, 8); missing ones are appended in number order.
    const HistoryRestored done = history_restore(path, {{9, r9}, {7, r7}, {8, r8}});
    EXPECT_EQ(read_file(path), c.after) << c.name;
    EXPECT_EQ(done.appended, c.appended) << c.name;
    EXPECT_EQ(done.replaced, c.replaced) << c.name;
    // A second repair finds everything in place.
    const HistoryRestored again = history_restore(path, {{9, r9}, {7, r7}, {8, r8}});
    // A second repair must find every row whole, so running it twice never duplicates one.
    EXPECT_TRUE(again.appended.empty() && again.replaced.empty()) << c.name;
  }
}

TEST(History, TheHighestNumberAndItsRow) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  EXPECT_EQ(history_highest_uid(history_read(path)), std::nullopt);
  // The row numbers count every row after the header, numeric uid or not: "x" is row 2, so 40 sits
  // in row 3, and the empty uid is skipped.
  write_file(path, std::string(kHeader) + dated_row("2026-03-30", "12") +
                       dated_row("2026-03-30", "x") + dated_row("2026-03-30", "40") +
                       dated_row("2026-03-30", "") + dated_row("2026-03-30", "39"));
  const std::optional<HistoryHighest> h = history_highest_uid(history_read(path));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->uid, 40);
  EXPECT_EQ(h->row, 3u);
}

TEST(History, TheExportKeepsSpreadsheetsFromRunningTextCellsAsFormulas) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  const struct {
    const char* provider;
    const char* symbol;
    double sl;
    const char* provider_out;
    const char* symbol_out;
    const char* sl_out;
  } cases[] = {
      {"Gold VIP", "XAUUSD", 4265.0, "Gold VIP", "XAUUSD", "4265.0"},
      {"=HYPERLINK(\"http://x\")", "+A1", -5.5, "'=HYPERLINK(\"http://x\")", "'+A1", "-5.5"},
      {"-2+3", "@SUM(A1)", 0.0, "'-2+3", "'@SUM(A1)", "0.0"},
      {"\tTab", "-", 1e-05, "'\tTab", "'-", "1e-05"},
      {"a=b", "X-1", 2.0, "a=b", "X-1", "2.0"},
  };
  for (const auto& c : cases) {
    Signal s = trade();
    s.symbol = c.symbol;
    s.sl = c.sl;
    history_append(path, c.provider, s, at());
  }
  const std::string text = history_export_text(history_read(path));
  const auto rows = csv_parse(text);
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  // The export's first line is the header in kHistoryFields order; provider is column 3, symbol 4,
  // sl 8.
  EXPECT_EQ(rows[0], std::vector<std::string>(kHistoryFields.begin(), kHistoryFields.end()));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i + 1][3], cases[i].provider_out) << i;
    EXPECT_EQ(rows[i + 1][4], cases[i].symbol_out) << i;
    EXPECT_EQ(rows[i + 1][8], cases[i].sl_out) << i;
    EXPECT_EQ(rows[i + 1][0], "2026-03-31") << i;
    EXPECT_EQ(rows[i + 1][2], "7") << i;
  }
  // history.csv itself keeps the names as they are.
  EXPECT_EQ(history_read(path)[1].get("provider"), "=HYPERLINK(\"http://x\")");
}

TEST(History, ConcurrentAppendsStayWholeRows) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  auto worker = [&](int t) {
    const std::string provider = fmt::format("P{}", t);
    // Each thread reuses uids 0 to 99, so rows are checked only for count and width, not for
    // unique numbers.
    for (int i = 0; i < 100; ++i) history_append(path, provider, trade(i), at(i * 20 + 1));
  };
  std::thread a(worker, 0), b(worker, 1), c(worker, 2);
  a.join();
  b.join();
  c.join();
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 300u);
  // With the process-wide lock serialising appends, every one of the 300 rows must have exactly
  // the 14 header fields, none interleaved with another.
  for (const auto& row : rows) EXPECT_EQ(row.size(), kHistoryFields.size());
}

}  // namespace
}  // namespace qv
