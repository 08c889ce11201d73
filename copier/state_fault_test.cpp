// Crash safety of the numbering and the files: a child process numbers and writes signals
// (and history rows) in a loop and is killed with SIGKILL at random moments, many times over.
// Processes are forked and signalled the POSIX way.
#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "app/constants.h"
#include "app/testing/temp_dir.h"
#include "bridge/signal_contract.h"
#include "bridge/signal_file.h"
#include "copier/state.h"
#include "history/history.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void run_writer(const fs::path& dir) {
  try {
    State st(dir / "state.json");
    Signal sig;
    sig.symbol = "XAUUSD";
    sig.side = Side::kBuy;
    sig.entry_lo = sig.entry_hi = 4272.0;
    sig.sl = 4265.0;
    sig.tps = {4286.0, 0.0, 0.0, 0.0};
    sig.lots = 0.04;
    for (std::int64_t i = 0;; ++i) {
      const std::string key = std::to_string(::getpid()) + ":" + std::to_string(i);
      if (st.is_seen(key)) continue;
      if (i % 3 == 2) {
        st.mark(key, false);
        continue;
      }
      sig.uid = st.mark(key);
      write_signal(dir / "out", *sig.uid, "Gold, \"VIP\"", -1001234567890, i, 1765000000, sig);
      history_append(dir / "history.csv", "Gold, \"VIP\"", sig, local_now());
    }
  } catch (...) {
    ::_exit(3);
  }
}

TEST(StateFault, KilledWritersLeaveWholeFilesAndNumbersThatNeverGoBack) {
  TempDir dir;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pause_us(1000, 60000);
  std::int64_t last_next = 1;
  constexpr int kKills = 30;

  for (int round = 0; round < kKills; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_writer(dir.path());
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own with status " << status;

    if (fs::exists(dir / "state.json")) {
      // Strict parse, not the tolerant load: the file must be whole JSON every time.
      const auto text = read_file(dir / "state.json");
      const auto parsed = nlohmann::json::parse(text, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << "round " << round << ": state.json is broken";
      ASSERT_TRUE(parsed["next_uid"].is_number_integer());
    }
    State st(dir / "state.json");
    const std::int64_t next = st.peek_next_uid();
    ASSERT_GE(next, last_next) << "round " << round;
    last_next = next;

    if (!fs::exists(dir / "out")) continue;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".txt") continue;  // a ".tmp" is allowed to be partial
      const std::int64_t uid = std::stoll(name.substr(kFilePrefix.size()));
      const auto check = check_signal_file(read_file(entry.path()), uid);
      ASSERT_TRUE(check.ok()) << name << ": " << ::testing::PrintToString(check.problems);
      ASSERT_LT(uid, next) << name << " carries a number the store could hand out again";
    }
  }
  EXPECT_GT(last_next, 1) << "the writer never got to number anything";

  for (const HistoryRow& row : history_read(dir / "history.csv")) {
    ASSERT_EQ(row.size(), kHistoryFields.size());
    EXPECT_EQ(row.get("provider"), "Gold, \"VIP\"");
    EXPECT_LT(std::stoll(row.get("uid")), last_next);
  }
}

}  // namespace
}  // namespace qv

#else  // _WIN32

#include <gtest/gtest.h>

// The writers run in forked children, and Windows has no fork; the Linux run kills the same
// code.
namespace {
constexpr const char* kWhy = "forks a child and kills it with SIGKILL: POSIX processes only";
TEST(StateFault, KilledWritersLeaveWholeFilesAndNumbersThatNeverGoBack) { GTEST_SKIP() << kWhy; }
}  // namespace

#endif  // _WIN32
