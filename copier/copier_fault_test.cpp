// Exactly once across crashes: a child process copies a stream of signals and is killed,
// either at a chosen step of a chosen copy or at random moments; the next run recovers and
// goes on. Afterwards every recorded number has its whole file, no message has two files, no
// temporary file is left and every copied signal has one history row. POSIX processes.
#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "app/constants.h"
#include "app/testing/temp_dir.h"
#include "bridge/signal_contract.h"
#include "copier/copier.h"
#include "copier/data_folder_check.h"
#include "history/history.h"
#include "parser/testing/signal_samples.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1'765'000'000.0;
constexpr std::int64_t kChat = -1001234567890;

// Message i: a trade with its own prices (so no duplicates), every fourth a close command.
Signal signal_of(int i) {
  Signal s = gold_zone_trade();
  if (i % 4 == 3) {
    s = Signal();
    s.action = Action::kClose;
    s.symbol = "XAUUSD";
    return s;
  }
  s.entry_lo = s.entry_hi = 4000.0 + i;
  s.sl = 3990.0 + i;
  s.tps = {4010.0 + i, 0.0, 0.0, 0.0};
  return s;
}
std::string text_of(int i) { return "message " + std::to_string(i); }

struct Kill {
  int message = -1;
  CopyStep step = CopyStep::kTempWritten;
};

// Copies messages [0, count) that the state does not know yet, as the listener would.
void copy_all(const fs::path& dir, int count, Kill kill = {}) {
  State st(dir / "state.json", AtomicWriteOptions{.sync = false});
  CopierOptions o;
  o.history_path = dir / "history.csv";
  o.signal_writes.sync = false;
  int current = -1;
  o.after_step = [&](CopyStep step) {
    if (current == kill.message && step == kill.step) ::raise(SIGKILL);
  };
  check_data_folder(st, o.history_path);
  SignalCopier copier(st, o);
  copier.use_folder(dir / "out");
  for (int i = 0; i < count; ++i) {
    current = i;
    const std::string text = text_of(i);
    if (st.is_seen(std::to_string(kChat) + ":" + std::to_string(i))) continue;
    copier.copy(IncomingMessage{kChat, i, kNow, false, text}, "Gold, \"VIP\"", signal_of(i),
                dir / "out", 300, kNow + 1);
  }
}

// Runs copy_all in a child; whether it was killed.
bool killed_child(const fs::path& dir, int count, Kill kill) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      copy_all(dir, count, kill);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

// What a folder holds after a recovering start: checked against the state.
struct Outcome {
  std::map<std::string, std::int64_t> file_of;  // message key -> number of its file
  int history_rows = 0;
};

Outcome check(const fs::path& dir) {
  Outcome out;
  State st(dir / "state.json", AtomicWriteOptions{.sync = false});
  {
    CopierOptions o;
    o.history_path = dir / "history.csv";
    o.signal_writes.sync = false;
    check_data_folder(st, o.history_path);
    SignalCopier(st, o).use_folder(dir / "out");
  }
  std::map<std::int64_t, std::string> key_of;
  for (const auto& [key, uid] : st.seen_entries()) {
    if (uid > 0) {
      EXPECT_TRUE(key_of.emplace(uid, key).second) << "number reused: " << uid;
    }
  }
  if (fs::exists(dir / "out")) {
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp")) << name << " left behind";
      if (!name.starts_with(kFilePrefix) || !name.ends_with(".txt")) continue;
      const std::int64_t uid = std::stoll(name.substr(kFilePrefix.size()));
      const SignalFileCheck file = check_signal_file(read_file(entry.path()), uid);
      EXPECT_TRUE(file.ok()) << name << ": " << ::testing::PrintToString(file.problems);
      const std::string key = file.values.at("CHAT") + ":" + file.values.at("MSG");
      EXPECT_EQ(key_of[uid], key) << name << " is not the file of the message its number went to";
      EXPECT_TRUE(out.file_of.emplace(key, uid).second) << key << " written twice";
    }
  }
  for (const auto& [uid, key] : key_of) {
    EXPECT_TRUE(out.file_of.contains(key)) << "#" << uid << " (" << key << ") has no file";
  }
  std::map<std::string, int> rows_of;
  for (const HistoryRow& row : history_read(dir / "history.csv")) {
    EXPECT_EQ(row.size(), kHistoryFields.size());
    ++rows_of[row.get("uid")];
    ++out.history_rows;
  }
  for (const auto& [uid, key] : key_of) {
    EXPECT_EQ(rows_of[std::to_string(uid)], 1) << "history rows of #" << uid;
  }
  return out;
}

TEST(CopierFault, KilledAtEveryStepOfACopyNothingIsLostOrDoubled) {
  constexpr int kMessages = 8;
  for (CopyStep step : {CopyStep::kTempWritten, CopyStep::kRecorded, CopyStep::kInPlace,
                        CopyStep::kHistoryWritten}) {
    for (int victim : {2, 3}) {  // a trade and a command
      SCOPED_TRACE(::testing::Message()
                   << "step " << static_cast<int>(step) << ", message " << victim);
      TempDir dir;
      ASSERT_TRUE(killed_child(dir.path(), kMessages, {victim, step}));
      const Outcome after_kill = check(dir.path());
      // A copy killed once its number is recorded is finished by the recovery; one killed
      // before that is not there at all.
      EXPECT_EQ(after_kill.file_of.size(),
                static_cast<size_t>(victim) + (step == CopyStep::kTempWritten ? 0 : 1));
      ASSERT_FALSE(killed_child(dir.path(), kMessages, {}));
      const Outcome done = check(dir.path());
      EXPECT_EQ(done.file_of.size(), static_cast<size_t>(kMessages));
      EXPECT_EQ(done.history_rows, kMessages);
      // Numbers stay consecutive: the only number taken back is one no file was put in place
      // under.
      for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(done.file_of.at(std::to_string(kChat) + ":" + std::to_string(i)), i + 1);
      }
    }
  }
}

TEST(CopierFault, KilledAtRandomAndRunAgainEachSignalIsCopiedOnce) {
  constexpr int kMessages = 300;
  constexpr int kKills = 25;
  TempDir dir;
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> pause_us(200, 15000);
  int landed = 0;
  for (int round = 0; round < kKills; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        copy_all(dir.path(), kMessages);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "round " << round;
    if (WIFSIGNALED(status)) ++landed;
    check(dir.path());
  }
  EXPECT_GT(landed, 0);
  ASSERT_FALSE(killed_child(dir.path(), kMessages, {}));
  const Outcome done = check(dir.path());
  EXPECT_EQ(done.file_of.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(done.history_rows, kMessages);
}

}  // namespace
}  // namespace qv

#else  // _WIN32

#include <gtest/gtest.h>

// The writers run in forked children, and Windows has no fork; the Linux run kills the same
// code.
namespace {
constexpr const char* kWhy = "forks a child and kills it with SIGKILL: POSIX processes only";
TEST(CopierFault, KilledAtEveryStepOfACopyNothingIsLostOrDoubled) { GTEST_SKIP() << kWhy; }
TEST(CopierFault, KilledAtRandomAndRunAgainEachSignalIsCopiedOnce) { GTEST_SKIP() << kWhy; }
}  // namespace

#endif  // _WIN32
