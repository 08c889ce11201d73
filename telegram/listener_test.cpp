// Starts and stops that overlap: the latest request wins, whatever the order in which slow
// Telegram answers come back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/environment.h"
#include "parser/trade_parser.h"
#include "telegram/testing/worker_fixture.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WorkerFixture;

constexpr std::int64_t kGoldChat = -1001111;
constexpr std::int64_t kSilverChat = -1002222;

class OverlappingStarts : public WorkerFixture {
 protected:
  void SetUp() override {
    // A short heartbeat: a task left running would show within a few of its periods.
    w_ = make_worker(std::chrono::milliseconds(10));
    sign_in_fake();
    tg_.add_chat({555, DialogKind::kUser, "Admin", "admin"});
    // The chat list and the sender look-up take as long as they do on a slow network.
    tg_.set_delay("load_dialogs", std::chrono::milliseconds(100));
    tg_.set_delay("find_chat", std::chrono::milliseconds(150));
  }
  JobHandle submit_start(std::vector<Provider> providers) {
    return w_->submit([this, providers] { return w_->start(providers, "", 0); });
  }
  JobHandle submit_stop() {
    return w_->submit([this] { return w_->stop(); });
  }
  static void wait(const JobHandle& h) { ASSERT_TRUE(h->wait_for(std::chrono::seconds(30))); }
  std::filesystem::path heartbeat() const { return dir_ / "out" / "quorvane_heartbeat.txt"; }
  // Whether some heartbeat task still writes: the file is removed and the clock moved on.
  bool heartbeat_written_within(std::chrono::milliseconds span) {
    remove_heartbeat();
    clock_.advance(60);
    std::this_thread::sleep_for(span);
    return std::filesystem::exists(heartbeat());
  }
  // On Windows a heartbeat being renamed into place holds the file for a moment, and removing
  // it then fails with a sharing violation; the next try a few milliseconds later succeeds.
  void remove_heartbeat() {
    std::error_code error;
    for (int tries = 0; tries < 200; ++tries) {
      std::filesystem::remove(heartbeat(), error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the heartbeat stays in use: " << error.message();
  }
  std::vector<std::string> copied(std::int64_t chat, std::int64_t id) {
    return deliver(msg(chat, id, "GOLD BUY 4272 SL 4262 TP 4290", clock_.now(), false, 555));
  }
};

TEST_F(OverlappingStarts, AProviderDisabledByTheLaterStartCopiesNothing) {
  Provider silver = provider("Silver", kSilverChat);
  JobHandle first = submit_start({provider("Gold", kGoldChat, "@admin"), silver});
  silver.enabled = false;
  JobHandle second = submit_start({provider("Gold", kGoldChat, "@admin"), silver});
  wait(first);
  wait(second);
  EXPECT_FALSE(first->error());
  EXPECT_FALSE(second->error());
  // The first start gave way: one session, started once.
  EXPECT_THAT(drain(), ElementsAre("Listening to 1 chat(s): Gold",
                                   "Signals go to: " + (dir_ / "out").string()));
  EXPECT_THAT(tg_.open_chats(), ElementsAre(kGoldChat));
  EXPECT_THAT(copied(kSilverChat, 1), IsEmpty());
  EXPECT_THAT(copied(kGoldChat, 1), ElementsAre(::testing::StartsWith("[Gold] SIGNAL #1")));

  EXPECT_TRUE(heartbeat_written_within(std::chrono::milliseconds(100)));
  run([this] { return w_->stop(); });
  EXPECT_FALSE(heartbeat_written_within(std::chrono::milliseconds(100)));
}

TEST_F(OverlappingStarts, AStopAskedForDuringAStartEndsIt) {
  JobHandle start = submit_start({provider("Gold", kGoldChat, "@admin")});
  JobHandle stop = submit_stop();
  wait(start);
  wait(stop);
  EXPECT_THAT(drain(), IsEmpty());  // the start never got to listen
  EXPECT_FALSE(tg_.has_message_handler());
  EXPECT_THAT(tg_.open_chats(), IsEmpty());
  EXPECT_THAT(copied(kGoldChat, 1), IsEmpty());
  EXPECT_FALSE(heartbeat_written_within(std::chrono::milliseconds(100)));
}

TEST_F(OverlappingStarts, ManyClicksLeaveOneSessionAndOneHeartbeat) {
  std::vector<JobHandle> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back(submit_start({provider("Gold", kGoldChat, "@admin")}));
    if (i % 2) jobs.push_back(submit_stop());
  }
  jobs.push_back(submit_start({provider("Gold", kGoldChat, "@admin")}));
  for (const JobHandle& h : jobs) wait(h);
  const std::vector<std::string> lines = drain();
  // However the earlier ones ended, the last start listens, and only one session is left.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Listening to 1 chat(s): Gold");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Listening to 1 chat(s): Gold") -
                std::count(lines.begin(), lines.end(), "Stopped listening."),
            1);
  run([this] { return w_->stop(); });
  EXPECT_FALSE(heartbeat_written_within(std::chrono::milliseconds(100)));
}

TEST_F(OverlappingStarts, TheStartReportsTheFolderItWritesTo) {
  const std::filesystem::path other = dir_ / "other folder \xC3\xA9";
  JobValue value = run(
      [this, other] { return w_->start({provider("Gold", kGoldChat)}, path_to_utf8(other), 0); });
  EXPECT_EQ(std::get<std::string>(value), path_to_utf8(other));
  drain();
  copied(kGoldChat, 1);
  EXPECT_TRUE(std::filesystem::exists(other / "qvsig_1.txt"));
  // A manual send goes to the folder it is given: the window gives the one it shows, which
  // the listener is restarting into when it differs from the one listened to.
  Signal sig =
      *parse_signal("BUY XAUUSD 4350 SL 4340 TP 4360", provider("Gold", kGoldChat), nullptr).sig;
  value = run([this, sig] {
    return w_->send_manual(provider("Gold", kGoldChat), sig, path_to_utf8(dir_ / "elsewhere"));
  });
  EXPECT_EQ(std::get<SentSignal>(value).uid, 2);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "elsewhere" / "qvsig_2.txt"));
  EXPECT_FALSE(std::filesystem::exists(other / "qvsig_2.txt"));
  EXPECT_THAT(drain(), ElementsAre("[Gold] MANUAL TRADE: sent to MT4/MT5"));
  ASSERT_EQ(rows_.size(), 2u);
  EXPECT_EQ(rows_[1].uid, 2);
}

}  // namespace
}  // namespace qv
