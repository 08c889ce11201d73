// The copy step against a damaged data folder, a full disk, a restart and a second writer:
// whatever happened to the files, no number is used twice, no message is copied twice, and the
// user is told.
#include "copier/copier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "app/constants.h"
#include "app/testing/file_size_limit.h"
#include "app/testing/temp_dir.h"
#include "bridge/signal_contract.h"
#include "copier/data_folder_check.h"
#include "history/history.h"
#include "parser/testing/signal_samples.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr double kNow = 1'765'000'000.0;
constexpr std::int64_t kChat = -1001234567890;
constexpr AtomicWriteOptions kFast{.sync = false};

// Message i: a trade with its own prices (so no duplicates), every fourth a close command.
Signal signal_of(int i) {
  if (i % 4 == 3) {
    Signal s;
    s.action = Action::kClose;
    s.symbol = "XAUUSD";
    return s;
  }
  Signal s = gold_zone_trade();
  s.entry_lo = s.entry_hi = 4000.0 + i;
  s.sl = 3990.0 + i;
  s.tps = {4010.0 + i, 0.0, 0.0, 0.0};
  return s;
}

std::string key_of(int i) { return std::to_string(kChat) + ":" + std::to_string(i); }

// One start of the program on a data folder: the state, the start-up check, the copier
// taking its output folder as listening does.
struct ProgramRun {
  explicit ProgramRun(const fs::path& dir, std::string program = "Quorvane")
      : data(dir / "data"),
        out(dir / "out"),
        state(data / "state.json", kFast, "2026-12-17-081500"),
        report(check_data_folder(state, data / "history.csv")),
        copier(state, options(data, std::move(program))),
        folder_notes(copier.use_folder(out)) {}

  static CopierOptions options(const fs::path& data, std::string program) {
    CopierOptions o;
    o.history_path = data / "history.csv";
    o.signal_writes = kFast;
    o.program = std::move(program);
    o.random = [] { return 1u; };  // never prunes
    return o;
  }

  // Message i, posted at kNow + i, as the listener hands it on: nothing when already handled.
  std::optional<CopyOutcome> deliver(int i, double now, std::string text = {}) {
    if (state.is_seen(key_of(i))) return std::nullopt;
    if (text.empty()) text = "message " + std::to_string(i);
    return copier.copy(IncomingMessage{kChat, i, kNow + i, false, text}, "Gold", signal_of(i), out,
                       300, now);
  }

  fs::path data, out;
  State state;
  DataFolderReport report;
  SignalCopier copier;
  std::vector<std::string> folder_notes;
};

// The signal files of a folder: number -> message key (CHAT:MSG).
std::map<std::int64_t, std::string> signal_files(const fs::path& out) {
  std::map<std::int64_t, std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFilePrefix) || !name.ends_with(".txt")) continue;
    const std::int64_t uid = std::stoll(name.substr(kFilePrefix.size()));
    const SignalFileCheck file = check_signal_file(read_file(entry.path()), uid);
    EXPECT_TRUE(file.ok()) << name;
    files[uid] = file.values.at("CHAT") + ":" + file.values.at("MSG");
  }
  return files;
}

std::map<std::string, int> history_rows_by_uid(const fs::path& data) {
  std::map<std::string, int> rows;
  for (const HistoryRow& row : history_read(data / "history.csv")) ++rows[row.get("uid")];
  return rows;
}

// What one damage case does to the data folder of a finished run.
struct Damage {
  const char* name;
  // Whether the run before ends as a crash (its journal left) or cleanly (all in state.json).
  bool crash;
  std::function<void(const fs::path& data, const fs::path& before)> apply;
  // Whether the user must be told; nothing: it depends on where the cut falls.
  std::optional<bool> told = true;
};

void cut(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

std::vector<Damage> damages() {
  std::vector<Damage> out = {
      {"state.json empty", false,
       [](const fs::path& d, const fs::path&) { cut(d / "state.json", 0); }},
      {"state.json deleted", false,
       [](const fs::path& d, const fs::path&) { fs::remove(d / "state.json"); }},
      {"state.json an older copy", false,
       [](const fs::path& d, const fs::path& before) {
         write_file(d / "state.json", read_file(before / "state.json"));
       }},
      {"state.json with a byte-order mark", false,
       [](const fs::path& d, const fs::path&) {
         write_file(d / "state.json", "\xEF\xBB\xBF" + read_file(d / "state.json"));
       },
       false},
      {"state.json garbage", false,
       [](const fs::path& d, const fs::path&) {
         std::mt19937 rng(7);
         std::string junk(300, '\0');
         for (char& c : junk) c = static_cast<char>(rng());
         write_file(d / "state.json", junk);
       }},
      {"a huge number in the journal", true,
       [](const fs::path& d, const fs::path&) {
         write_file(d / "state.journal",
                    read_file(d / "state.journal") + "[\"x:1\",9223372036854775000]\n");
       }},
      {"the journal lost after a crash", true,
       [](const fs::path& d, const fs::path&) { fs::remove(d / "state.journal"); }},
      {"the journal's last line changed", true,
       [](const fs::path& d, const fs::path&) {
         std::string j = read_file(d / "state.journal");
         j[j.size() - 3] = '#';
         write_file(d / "state.journal", j);
       }},
      {"state.json and the journal missing", true,
       [](const fs::path& d, const fs::path&) {
         fs::remove(d / "state.json");
         fs::remove(d / "state.journal");
       }},
      {"all of the data folder missing: only the signal files are left", true,
       [](const fs::path& d, const fs::path&) {
         for (const char* f : {"state.json", "state.journal", "history.csv"}) fs::remove(d / f);
       }},
  };
  // Cuts at random offsets of state.json (after a clean close) and of the journal (after a
  // crash). A cut journal loses its later records the way a crash does, silently: nothing
  // tells it from one, and the signal files keep the numbers and the messages.
  std::mt19937 rng(2026);
  for (int i = 0; i < 4; ++i) {
    const unsigned draw = rng();
    out.push_back({"state.json cut short", false, [draw](const fs::path& d, const fs::path&) {
                     cut(d / "state.json", draw % fs::file_size(d / "state.json"));
                   }});
    out.push_back({"the journal cut short", true,
                   [draw](const fs::path& d, const fs::path&) {
                     cut(d / "state.journal", draw % fs::file_size(d / "state.journal"));
                   },
                   std::nullopt});
  }
  return out;
}

// Every damage of the data folder's files, each after a run that copied messages 0 to 7, then
// a start that Telegram hands messages 0 to 7 again (as it does after a restart) and two new
// ones: no number is used twice, no message is copied twice, and the user is told.
TEST(CopierDamage, NoDamageOfTheDataFolderMakesANumberOrACopyRepeat) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    fs::create_directories(dir / "data");
    const fs::path before = dir / "before";
    fs::create_directories(before);
    {
      ProgramRun first(dir.path());
      for (int i = 0; i < 4; ++i) first.deliver(i, kNow + 10);
    }
    fs::copy_file(dir / "data" / "state.json", before / "state.json");
    {
      std::optional<ProgramRun> second(std::in_place, dir.path());
      for (int i = 4; i < 8; ++i) second->deliver(i, kNow + 20);
      if (damage.crash) {
        // Killed: what the files held at that moment, journal and all.
        for (const char* f : {"state.json", "state.journal"}) {
          fs::copy_file(dir / "data" / f, before / (std::string("crash.") + f));
        }
      }
    }
    if (damage.crash) {
      for (const char* f : {"state.json", "state.journal"}) {
        write_file(dir / "data" / f, read_file(before / (std::string("crash.") + f)));
      }
    }
    const std::map<std::int64_t, std::string> files_before = signal_files(dir / "out");
    ASSERT_EQ(files_before.size(), 8u);
    damage.apply(dir / "data", before);

    ProgramRun after(dir.path());
    std::vector<std::string> told = after.report.warnings;
    told.insert(told.end(), after.folder_notes.begin(), after.folder_notes.end());
    for (int i = 0; i < 10; ++i) {
      if (auto outcome = after.deliver(i, kNow + 60)) {
        told.insert(told.end(), outcome->notes.begin(), outcome->notes.end());
        EXPECT_GE(i, 8) << "message " << i << " copied a second time";
      }
    }
    const std::map<std::int64_t, std::string> files = signal_files(dir / "out");
    // Every earlier file still holds its own message: no number was given out again.
    for (const auto& [uid, key] : files_before) EXPECT_EQ(files.at(uid), key) << "#" << uid;
    std::set<std::string> keys;
    for (const auto& [uid, key] : files) EXPECT_TRUE(keys.insert(key).second) << key << " twice";
    EXPECT_EQ(files.size(), 10u);
    EXPECT_GT(files.rbegin()->first, files_before.rbegin()->first);
    for (const auto& [uid, count] : history_rows_by_uid(dir / "data")) {
      EXPECT_EQ(count, 1) << "history rows of #" << uid;
    }
    if (damage.told == true) {
      EXPECT_FALSE(told.empty()) << "nobody was told";
    } else if (damage.told == false) {
      EXPECT_THAT(told, ::testing::IsEmpty());
    }
  }
}

TEST(CopierDamage, WhatTheUserIsToldWhenOnlyTheSignalFilesAreLeft) {
  TempDir dir;
  fs::create_directories(dir / "data");
  {
    ProgramRun first(dir.path());
    for (int i = 0; i < 3; ++i) first.deliver(i, kNow + 10);
  }
  for (const char* f : {"state.json", "history.csv"}) fs::remove(dir / "data" / f);
  ProgramRun after(dir.path());
  EXPECT_THAT(after.report.warnings, ::testing::IsEmpty()) << "nothing in the data folder";
  EXPECT_THAT(after.folder_notes,
              ElementsAre((dir / "out" / "qvsig_3.txt").string() +
                              " holds signal #3, a number the saved state did not know "
                              "(state.json may be an older copy, or its journal was lost). "
                              "Signal numbers go on from #4.",
                          "3 message(s) whose signal files are in " + (dir / "out").string() +
                              " were not in the saved state: they count as handled and are not "
                              "copied again."));
  EXPECT_TRUE(after.state.is_seen(key_of(1)));
  EXPECT_EQ(after.deliver(3, kNow + 60)->uid, 4);
}

// The expert advisor deletes the signal files it has read; its answers carry the numbers.
TEST(CopierDamage, AcknowledgementsKeepTheirNumbersFromComingBack) {
  TempDir dir;
  fs::create_directories(dir / "data");
  {
    ProgramRun first(dir.path());
    for (int i = 0; i < 3; ++i) first.deliver(i, kNow + 10);
  }
  for (int uid = 1; uid <= 3; ++uid)
    fs::remove(dir / "out" / ("qvsig_" + std::to_string(uid) + ".txt"));
  write_file(dir / "out" / "qvack_mt5_3.txt", "UID=3\r\nSTATUS=OK\r\n");
  write_file(dir / "out" / "qvack_garbage.txt", "UID=not a number\r\n");
  for (const char* f : {"state.json", "history.csv"}) fs::remove(dir / "data" / f);
  ProgramRun after(dir.path());
  EXPECT_EQ(after.deliver(5, kNow + 60)->uid, 4);
}

// A failed history write was once swallowed: trades went out without a row and without a
// word, and the next start put back only the last one.
#ifndef _WIN32
// Copies 20 signals and closes: the journal is folded into state.json, so that the journal
// lines of the next run are smaller than the history.
void copy_twenty(const fs::path& dir) {
  fs::create_directories(dir / "data");
  ProgramRun run(dir);
  for (int i = 0; i < 20; ++i) run.deliver(i, kNow + 30);
}

// Copies messages [from, from + count) while a history row no longer fits in the data folder
// (the signal files and the journal lines, each smaller than the history, still do).
void copy_while_the_history_is_full(ProgramRun& run, int from, int count) {
  FileSizeLimit full(fs::file_size(run.data / "history.csv") + 40);
  for (int i = from; i < from + count; ++i) {
    const std::optional<CopyOutcome> out = run.deliver(i, kNow + 30);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, CopyStatus::kCopied);
    EXPECT_THAT(out->after,
                ElementsAre(::testing::AllOf(
                    HasSubstr("[Gold] history row of #" + std::to_string(i + 1) + " not written ("),
                    HasSubstr("); it is added once history.csv can be written again."))));
  }
}

std::vector<std::string> history_uids(const fs::path& history) {
  std::vector<std::string> uids;
  for (const HistoryRow& row : history_read(history)) uids.push_back(row.get("uid"));
  return uids;
}

// A failed history write was once swallowed: trades went out without a row and without a
// word, and the next start put back only the last one.
TEST(CopierHistory, EveryFailedHistoryWriteIsToldAndItsRowPutBackAtTheNextStart) {
  TempDir dir;
  copy_twenty(dir.path());
  {
    ProgramRun run(dir.path());
    copy_while_the_history_is_full(run, 20, 3);
  }
  const fs::path history = dir / "data" / "history.csv";
  EXPECT_EQ(history_read(history).size(), 20u);
  EXPECT_FALSE(fs::exists(dir / "data" / "state.json.tmp"));
  EXPECT_FALSE(fs::exists(dir / "data" / "history.csv.tmp"));
  {
    ProgramRun again(dir.path());
    EXPECT_THAT(
        again.report.notes,
        ElementsAre(history.string() + " lacked the rows of #21, #22, #23: they were added."));
  }
  const std::vector<std::string> uids = history_uids(history);
  ASSERT_EQ(uids.size(), 23u);
  EXPECT_THAT(std::vector<std::string>(uids.end() - 3, uids.end()), ElementsAre("21", "22", "23"));
  EXPECT_TRUE(ProgramRun(dir.path()).report.notes.empty()) << "nothing to put back any more";
  EXPECT_EQ(history_read(history).size(), 23u);
}

TEST(CopierHistory, RowsThatFailedGoInWithTheNextOneThatFits) {
  TempDir dir;
  copy_twenty(dir.path());
  ProgramRun run(dir.path());
  copy_while_the_history_is_full(run, 20, 2);
  EXPECT_TRUE(run.deliver(22, kNow + 30)->after.empty());
  const std::vector<std::string> uids = history_uids(dir / "data" / "history.csv");
  ASSERT_EQ(uids.size(), 23u);
  EXPECT_THAT(std::vector<std::string>(uids.end() - 3, uids.end()), ElementsAre("21", "22", "23"));
}
#endif

// The duplicate window lived in memory only: a call reposted a minute later was copied twice
// when the program restarted in between.
TEST(CopierDuplicates, TheWindowHoldsAcrossARestart) {
  TempDir dir;
  fs::create_directories(dir / "data");
  const std::string call = "GOLD BUY 4272 SL 4262 TP 4290";
  {
    ProgramRun first(dir.path());
    EXPECT_EQ(first.deliver(1, kNow + 5, call)->status, CopyStatus::kCopied);
  }
  {
    ProgramRun second(dir.path());
    const CopyOutcome again = *second.deliver(61, kNow + 70, call);
    EXPECT_EQ(again.status, CopyStatus::kDuplicate);
    EXPECT_EQ(again.line, "[Gold] duplicate of #1 (same message within 120s) - skipped");
  }
  ProgramRun third(dir.path());
  EXPECT_EQ(third.deliver(150, kNow + 160, call)->status, CopyStatus::kCopied);
}

// Two writers on one output folder reused numbers and deleted each other's files.
TEST(CopierFolders, OneWriterPerOutputFolder) {
  TempDir dir, other;
  fs::create_directories(dir / "data");
  fs::create_directories(other / "data");
  ProgramRun program(dir.path());
  EXPECT_EQ(program.deliver(1, kNow + 5)->uid, 1);
  ProgramRun replay(other.path(), "qv-replay");
  replay.out = dir / "out";
  try {
    replay.deliver(2, kNow + 5);
    ADD_FAILURE() << "two writers on one folder";
  } catch (const FolderBusy& busy) {
    EXPECT_EQ(std::string(busy.what()),
              "The output folder " + (dir / "out").string() + " is in use by Quorvane (process " +
                  std::to_string(current_process_id()) +
                  "). Only one program may write signals there at a time: close it, or choose "
                  "another output folder.");
  }
  EXPECT_FALSE(replay.state.is_seen(key_of(2)));
  // Moving to another folder lets the first one go.
  EXPECT_EQ(program.deliver(3, kNow + 5)->uid, 2);
  program.out = dir / "elsewhere";
  EXPECT_EQ(program.deliver(4, kNow + 5)->uid, 3);
  EXPECT_EQ(replay.deliver(2, kNow + 5)->uid, 3) << "above the files already there";
}

}  // namespace
}  // namespace qv
