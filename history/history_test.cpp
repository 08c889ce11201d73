#include "history/history.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/file_limit_fake.h"
#include "app/temp_dir_fake.h"
#include "history/csv.h"
#include "parser/signal_samples_fake.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader =
    "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n";

Signal trade(std::optional<std::int64_t> uid = 7) {
  Signal s = gold_zone_trade();
  s.tps = {4286.0, 4295.0, 0.0, 0.0};
  s.uid = uid;
  return s;
}

// 2026-03-31 14:05:09.
LocalDateTime at(int microsecond = 1, int year = 2026, int month = 3, int day = 31) {
  return {year, month, day, 14, 5, 9, microsecond};
}

std::string dated_row(const char* date, const char* uid) {
  return std::string(date) + ",10:00:00," + uid +
         ",P,XAUUSD,BUY,1.0,1.0,0.5,2.0,0.0,0.0,0.0,0.04\r\n";
}

TEST(History, FirstAppendWritesHeaderThenRow) {
  TempDir dir;
  history_append(dir / "history.csv", "Gold VIP", trade(), at());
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
  fs::create_directory(dir / "folder.csv");
  EXPECT_TRUE(history_read(dir / "folder.csv").empty());
}

TEST(History, PruningKeepsNinetyDaysComparedAsText) {
  TempDir dir;
  // 2026-03-31 minus 90 days is 2025-12-31.
  write_file(dir / "history.csv", std::string(kHeader) + dated_row("2025-12-30", "1") +
                                      dated_row("2025-12-31", "2") + dated_row("", "3") +
                                      dated_row("Z-not-a-date", "4") +
                                      dated_row("2026-03-31", "5"));
  history_prune(dir / "history.csv", at());
  EXPECT_EQ(read_file(dir / "history.csv"), std::string(kHeader) + dated_row("2025-12-31", "2") +
                                                dated_row("Z-not-a-date", "4") +
                                                dated_row("2026-03-31", "5"));
  EXPECT_FALSE(fs::exists(dir / "history.csv.tmp"));
}

TEST(History, AnAppendPrunesOnlyWhenAskedToWhateverTheClockReads) {
  TempDir dir;
  const std::string old = std::string(kHeader) + dated_row("2020-01-01", "1");
  write_file(dir / "history.csv", old);
  history_append(dir / "history.csv", "P", trade(), at(40));
  EXPECT_EQ(history_read(dir / "history.csv").size(), 2u);
  history_append(dir / "history.csv", "P", trade(), at(21), true);
  const auto rows = history_read(dir / "history.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].get("date"), "2026-03-31");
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
  history_prune(path, at());
  EXPECT_EQ(read_file(path), std::string(kHeader) + "2026-03-30,10:00:00,9,,,,,,,,,,,\r\n" +
                                 "2026-03-30,,,,,,,,,,,,,\r\n");

  // A byte-order mark put in front by a spreadsheet does not hide the date column.
  write_file(path, "\xEF\xBB\xBF" + std::string(kHeader) + dated_row("2026-03-30", "1"));
  EXPECT_EQ(history_read(path).at(0).get("date"), "2026-03-30");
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
  write_file(path, std::string(kHeader) + "2001-01-01,1,1,P,X,BUY,1,1,1,1,1,1,1,1,extra\r\n");
  EXPECT_NO_THROW(history_prune(path, at()));
  EXPECT_EQ(read_file(path), kHeader);
}

TEST(History, FailuresToAppendAreSwallowedButFailuresToRewriteAreNot) {
  TempDir dir;
  EXPECT_NO_THROW(history_append(dir / "missing" / "history.csv", "P", trade(), at()));
  EXPECT_FALSE(fs::exists(dir / "missing"));

  const fs::path path = dir / "history.csv";
  const std::string text = std::string(kHeader) + dated_row("2026-03-30", "1");
  write_file(path, text);
  fs::create_directory(dir / "history.csv.tmp");  // the rewrite cannot create its temporary file
  EXPECT_THROW(history_prune(path, at()), std::system_error);
  EXPECT_EQ(read_file(path), text);
}

TEST(History, AnAppendAfterACutShortLineStartsANewLine) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  write_file(path, std::string(kHeader) + "2026-03-30,10:00:00,1,P,XAU");
  history_append(path, "P", trade(), at());
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].get("uid"), "7");
  EXPECT_EQ(rows[1].size(), HISTORY_FIELDS.size());
}

#ifndef _WIN32
// A full disk, made real by the file-size limit: the write stops part-way and fails.
TEST(History, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  const std::string text = std::string(kHeader) + dated_row("2026-03-30", "1");
  write_file(path, text);
  {
    FileSizeLimit full(text.size() + 20);  // room for 20 bytes of a row of about 90
    history_append(path, "P", trade(), at());
  }
  EXPECT_EQ(read_file(path), text);
  history_append(path, "P", trade(), at());
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].size(), HISTORY_FIELDS.size());
}
#endif

TEST(History, LastUidIsTheLastRowsEvenWhenANameHoldsALineBreak) {
  TempDir dir;
  const fs::path path = dir / "history.csv";
  EXPECT_EQ(history_last_uid(path), "");
  write_file(path, kHeader);
  EXPECT_EQ(history_last_uid(path), "");
  history_append(path, "Gold, \"VIP\"\r\nline two", trade(41), at());
  EXPECT_EQ(history_last_uid(path), "41");
  history_append(path, "P", trade(42), at());
  EXPECT_EQ(history_last_uid(path), "42");
  history_append(path, "P", trade(std::nullopt), at());
  EXPECT_EQ(history_last_uid(path), "");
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
  EXPECT_EQ(rows[0], std::vector<std::string>(HISTORY_FIELDS.begin(), HISTORY_FIELDS.end()));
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
    for (int i = 0; i < 100; ++i) history_append(path, provider, trade(i), at(i * 20 + 1));
  };
  std::thread a(worker, 0), b(worker, 1), c(worker, 2);
  a.join();
  b.join();
  c.join();
  const auto rows = history_read(path);
  ASSERT_EQ(rows.size(), 300u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), HISTORY_FIELDS.size());
}

}  // namespace
}  // namespace qv
