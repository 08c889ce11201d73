// The pipeline under load: a burst of updates from many chats while the window does not drain
// its queue, each handled exactly once with consecutive numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "telegram/testing/worker_fixture.h"

namespace qv {
namespace {

using qv::read_file;
using testing::kNow;
using testing::WorkerFixture;

class PipelineLoad : public WorkerFixture {};

TEST_F(PipelineLoad, BurstFromFiftyChatsIsHandledExactlyOnce) {
  sign_in_fake();
  constexpr int kChats = 50, kPerChat = 40;
  std::vector<Provider> providers;
  for (int c = 0; c < kChats; ++c)
    providers.push_back(provider("P" + std::to_string(c), -1000 - c));
  start(providers);
  q_.drain();

  // 2,000 updates posted within one second: mostly distinct trades, every tenth a chat message,
  // and every twentieth an exact repeat of the update before it (a reconnect delivering it again).
  int expected_signals = 0, expected_lines = 0, sent = 0;
  for (int i = 0; sent < kChats * kPerChat; ++i) {
    const std::int64_t chat = -1000 - (i % kChats);
    const int id = 1 + i / kChats;
    std::string text = i % 10 == 9
                           ? "good morning " + std::to_string(i)
                           : "GOLD BUY " + std::to_string(3000 + i) + " SL " +
                                 std::to_string(2990 + i) + " TP " + std::to_string(3020 + i);
    MessageEvent ev = msg(chat, id, text, kNow + sent / 2000.0);
    tg_.inject(ev);
    ++sent;
    ++expected_lines;
    if (i % 10 != 9) ++expected_signals;
    if (i % 20 == 0 && sent < kChats * kPerChat) {
      tg_.inject(ev);  // already processed: no line, no file
      ++sent;
    }
  }
  // The queue is not drained while the burst is handled.
  settle();
  std::vector<std::string> lines = drain();
  EXPECT_EQ(static_cast<int>(lines.size()), expected_lines);
  EXPECT_EQ(static_cast<int>(rows_.size()), expected_signals);
  std::set<std::int64_t> uids;
  for (const SignalRow& r : rows_) uids.insert(r.uid);
  ASSERT_EQ(static_cast<int>(uids.size()), expected_signals);
  EXPECT_EQ(*uids.begin(), 1);
  EXPECT_EQ(*uids.rbegin(), expected_signals);  // consecutive: no gaps, no repeats
  for (std::int64_t uid : {std::int64_t{1}, std::int64_t{expected_signals}}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / ("qvsig_" + std::to_string(uid) + ".txt")));
  }
  EXPECT_EQ(state_.peek_next_uid(), expected_signals + 1);
}

}  // namespace
}  // namespace qv
