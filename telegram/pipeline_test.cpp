// Listening on the scripted client: start and stop, the heartbeat, and every decision of the
// message pipeline with its log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "bridge/clock.h"
#include "bridge/folder_upkeep.h"
#include "history/history.h"
#include "telegram/errors.h"
#include "telegram/testing/worker_fixture.h"

namespace qv {
namespace {

using qv::read_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kNow;
using testing::WorkerFixture;

constexpr std::int64_t kChat = -1001111;
constexpr std::int64_t kOther = -1002222;
const std::string kGold = "GOLD BUY 4272 SL 4262 TP 4290";
const std::string kGoldLine = "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04";

class Pipeline : public WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    sign_in_fake();
  }
  void listen(std::vector<Provider> providers = {provider("Gold", kChat)},
              std::int64_t max_age = 0) {
    start(std::move(providers), max_age);
    drain();
  }
  std::filesystem::path out() const { return dir_ / "out"; }
  bool has_signal(int uid) const {
    return std::filesystem::exists(out() / ("qvsig_" + std::to_string(uid) + ".txt"));
  }
};

TEST_F(Pipeline, StartAndStopLogAndOpenTheChats) {
  tg_.add_chat({555, DialogKind::kUser, "Admin", "admin"});
  Provider off = provider("Off", kOther);
  off.enabled = false;
  start({provider("A", kChat), off, provider("B", kChat, "@admin"), provider("Unlinked", 0),
         provider("C", kOther, "@ghost")});
  EXPECT_THAT(drain(),
              ElementsAre("[C] sender filter not found (No Telegram chat found with that "
                          "username.) - provider skipped",
                          "Listening to 1 chat(s): A, B", "Signals go to: " + out().string()));
  EXPECT_THAT(tg_.open_chats(), ElementsAre(kChat));
  EXPECT_TRUE(std::filesystem::exists(out() / "quorvane_heartbeat.txt"));
  EXPECT_EQ(read_file(out() / "quorvane_heartbeat.txt"), "1765000000\r\n");

  // A second start ends the first session first.
  // Names go chat by chat, in the order the chats first appear in the list.
  start({provider("D", kOther), provider("A", kChat), provider("E", kOther)});
  EXPECT_THAT(drain(), ElementsAre("Stopped listening.", "Listening to 2 chat(s): D, E, A",
                                   "Signals go to: " + out().string()));
  run([this] { return w_->stop(); });
  EXPECT_THAT(drain(), ElementsAre("Stopped listening."));
  EXPECT_THAT(tg_.open_chats(), IsEmpty());
  EXPECT_FALSE(tg_.has_message_handler());
  run([this] { return w_->stop(); });
  EXPECT_THAT(drain(), IsEmpty());
}

// The output folder comes from the settings as UTF-8 text. A name outside the system's code
// page (a user named José, a Cyrillic folder) must reach the file system and the log as it is.
TEST_F(Pipeline, NonAsciiOutputFolderGetsTheSignalFiles) {
  const std::string folder =
      path_to_utf8(dir_.path()) + "/Jos\u00e9/\u0424\u0430\u0439\u043b\u044b";
  run([&] { return w_->start({provider("Gold", kChat)}, folder, 0); });
  EXPECT_THAT(drain(), ElementsAre("Listening to 1 chat(s): Gold", "Signals go to: " + folder));
  EXPECT_THAT(deliver(msg(kChat, 10, kGold)), ElementsAre("[Gold] SIGNAL #1: " + kGoldLine));
  EXPECT_THAT(read_file(utf8_to_path(folder) / "qvsig_1.txt"), ::testing::HasSubstr("MSG=10\r\n"));
  EXPECT_TRUE(std::filesystem::exists(utf8_to_path(folder) / "quorvane_heartbeat.txt"));
}

TEST_F(Pipeline, StartFailures) {
  listen();
  Provider off = provider("Off", kChat);
  off.enabled = false;
  EXPECT_EQ(failure([&] {
              return w_->start({off, provider("X", 0)}, "", 0);
            }),
            "No enabled providers. Add one in the 'Signal providers' tab.");
  EXPECT_THAT(drain(), ElementsAre("Stopped listening."));  // the old session ended anyway

  std::filesystem::path blocker = dir_ / "file";
  qv::write_file(blocker, "x");
  // The system's sentence, without the name of a C++ type in front.
  EXPECT_THAT(
      failure([&] { return w_->start({provider("A", kChat)}, (blocker / "sub").string(), 0); }),
      ::testing::AllOf(::testing::HasSubstr("cannot create directories"),
                       ::testing::Not(::testing::StartsWith("filesystem_error"))));

  tg_.set_authorized(false);
  EXPECT_EQ(failure([&] { return w_->start({provider("A", kChat)}, "", 0); }),
            "Sign in to Telegram first.");
}

TEST_F(Pipeline, AChatThatCannotBeOpenedCostsOnlyItsProviders) {
  // After a new sign-in TDLib may not know a chat any more.
  tg_.fail_next("open_chats", std::make_exception_ptr(TelegramError(400, "Chat not found")));
  start({provider("A", kChat), provider("B", kOther), provider("C", kChat)});
  EXPECT_THAT(drain(),
              ElementsAre("[A] chat could not be opened (Chat not found) - provider "
                          "skipped",
                          "[C] chat could not be opened (Chat not found) - provider "
                          "skipped",
                          "Listening to 1 chat(s): B", "Signals go to: " + out().string()));
  EXPECT_THAT(tg_.open_chats(), ElementsAre(kOther));
  EXPECT_THAT(deliver(msg(kChat, 1, kGold)), IsEmpty());
  EXPECT_THAT(deliver(msg(kOther, 2, kGold)), ElementsAre("[B] SIGNAL #1: " + kGoldLine));

  tg_.fail_next("open_chats", std::make_exception_ptr(NoConnection()));
  EXPECT_EQ(failure([&] { return w_->start({provider("A", kChat)}, "", 0); }),
            "No provider chat could be opened. See the log.");
  EXPECT_THAT(drain(), ElementsAre("Stopped listening.",
                                   "[A] chat could not be opened (No connection to Telegram - "
                                   "check your internet connection and try again.) - provider "
                                   "skipped"));
}

TEST_F(Pipeline, NumericSenderFiltersNeedNoLookUp) {
  // Neither sender is a chat of the account: a look-up would fail for both.
  listen({provider("User", kChat, "555"), provider("Channel", kOther, " -1003333 ")});
  EXPECT_THAT(tg_.calls(), ::testing::Not(::testing::Contains("find_chat")));
  EXPECT_THAT(deliver(msg(kChat, 1, kGold, kNow, false, 556)), IsEmpty());
  EXPECT_THAT(deliver(msg(kChat, 2, kGold, kNow, false, 555)),
              ElementsAre("[User] SIGNAL #1: " + kGoldLine));
  EXPECT_THAT(deliver(msg(kOther, 3, kGold, kNow, false, -1003333)),
              ElementsAre("[Channel] SIGNAL #2: " + kGoldLine));
}

TEST_F(Pipeline, CopiesATradeOnceAndRecordsIt) {
  listen();
  EXPECT_THAT(deliver(msg(kChat, 10, kGold)), ElementsAre("[Gold] SIGNAL #1: " + kGoldLine));
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].uid, 1);
  EXPECT_EQ(rows_[0].provider, "Gold");
  EXPECT_FALSE(rows_[0].sig.uid.has_value());
  std::string file = read_file(out() / "qvsig_1.txt");
  EXPECT_THAT(file, ::testing::HasSubstr("MSG=10\r\n"));
  EXPECT_THAT(file, ::testing::HasSubstr("CHAT=-1001111\r\n"));
  EXPECT_EQ(state_.seen_entries().back(), (std::pair<std::string, std::int64_t>{"-1001111:10", 1}));
  auto hist = history_read(dir_ / "history.csv");
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0].get("uid"), "1");
  EXPECT_EQ(hist[0].get("provider"), "Gold");

  // The same message again (a reconnect) says nothing; its edit is logged and not copied.
  EXPECT_THAT(deliver(msg(kChat, 10, kGold)), IsEmpty());
  EXPECT_THAT(deliver(msg(kChat, 10, kGold + " edited", kNow, true)),
              ElementsAre("[Gold] edit of an already-processed message - ignored  |  " + kGold +
                          " edited"));
  EXPECT_FALSE(has_signal(2));
  // Chats nobody listens to are not handled at all.
  EXPECT_THAT(deliver(msg(kOther, 1, kGold)), IsEmpty());
}

TEST_F(Pipeline, IgnoredMessagesAreParsedAgainWhenEdited) {
  listen();
  EXPECT_THAT(deliver(msg(kChat, 5, "  good   morning\n traders  ")),
              ElementsAre("[Gold] ignored: no BUY/SELL  |  good morning traders"));
  EXPECT_FALSE(state_.is_seen("-1001111:5"));
  EXPECT_THAT(deliver(msg(kChat, 5, kGold, kNow - 10, true)),
              ElementsAre("[Gold] SIGNAL #1: " + kGoldLine));
  // An edit whose original post is too old.
  deliver(msg(kChat, 6, "hello"));
  EXPECT_THAT(
      deliver(msg(kChat, 6, kGold + " ", kNow - 301, true)),
      ElementsAre("[Gold] edited message (original posted 5 min ago) - skipped  |  " + kGold));
}

TEST_F(Pipeline, AgeLimit) {
  listen();
  EXPECT_THAT(deliver(msg(kChat, 1, kGold, kNow - 301)),
              ElementsAre("[Gold] signal too old (5 min) - skipped  |  " + kGold));
  EXPECT_TRUE(state_.is_seen("-1001111:1"));
  EXPECT_THAT(deliver(msg(kChat, 2, kGold, kNow - 300)),
              ElementsAre("[Gold] SIGNAL #1: " + kGoldLine));
  // The fraction of the post time is cut off before the age is taken.
  clock_.set(kNow + 0.5);
  EXPECT_THAT(
      deliver(msg(kChat, 3, "GOLD SELL 4272 SL 4282 TP 4260", kNow - 299.9)),
      ElementsAre("[Gold] signal too old (5 min) - skipped  |  GOLD SELL 4272 SL 4282 TP 4260"));
}

TEST_F(Pipeline, OwnAgeLimitAndTheClockWarning) {
  listen({provider("Gold", kChat)}, 60);
  EXPECT_THAT(deliver(msg(kChat, 1, kGold, kNow - 61)),
              ElementsAre("[Gold] signal too old (61s) - skipped  |  " + kGold));
  const std::string warn =
      "WARNING: this PC's clock is 45s behind Telegram. Turn on Windows 'Set time automatically' "
      "so signal ages are right.";
  EXPECT_THAT(deliver(msg(kChat, 2, kGold, kNow + 45)),
              ElementsAre(warn, "[Gold] SIGNAL #1: " + kGoldLine));
  clock_.advance(300);
  EXPECT_THAT(deliver(msg(kChat, 3, "GOLD SELL 4272 SL 4282 TP 4260", kNow + 345)).size(), 1u);
  clock_.advance(301);
  EXPECT_EQ(deliver(msg(kChat, 4, "GOLD SELL 4200 SL 4282 TP 4100", kNow + 646)).front(), warn);
}

TEST_F(Pipeline, Duplicates) {
  listen({provider("Gold", kChat), provider("Other", kOther)});
  deliver(msg(kChat, 1, kGold));
  EXPECT_THAT(deliver(msg(kChat, 2, "gold  buy 4272\nSL 4262 TP 4290")),
              ElementsAre("[Gold] duplicate of #1 (same message within 120s) - skipped"));
  EXPECT_TRUE(state_.is_seen("-1001111:2"));
  EXPECT_THAT(deliver(msg(kOther, 1, kGold)), ElementsAre("[Other] SIGNAL #2: " + kGoldLine));
  clock_.advance(121);
  EXPECT_THAT(deliver(msg(kChat, 3, kGold, kNow + 121)),
              ElementsAre("[Gold] SIGNAL #3: " + kGoldLine));
}

// The window goes by Telegram's dates: with this computer's clock set back meanwhile, a repost
// two and a half minutes later was once dropped as a duplicate.
TEST_F(Pipeline, DuplicatesGoByTelegramsDatesNotThisComputersClock) {
  listen();
  deliver(msg(kChat, 1, kGold));
  clock_.advance(-3600);  // (the clock warning comes first)
  EXPECT_THAT(deliver(msg(kChat, 2, kGold, kNow + 150)),
              ::testing::Contains("[Gold] SIGNAL #2: " + kGoldLine));
  clock_.advance(3600 + 250);  // and back: posted 50 s after #2, it repeats #2
  EXPECT_THAT(deliver(msg(kChat, 3, kGold, kNow + 200)),
              ElementsAre("[Gold] duplicate of #2 (same message within 120s) - skipped"));
}

TEST_F(Pipeline, CommandsAndPricePlausibility) {
  listen();
  EXPECT_THAT(deliver(msg(kChat, 1, "SL to 4150")),
              ElementsAre("[Gold] move SL to 4150.0 -> XAUUSD"));  // no reference yet
  deliver(msg(kChat, 2, "GOLD BUY 2640 - 2660 SL 2630 TP 2680"));
  EXPECT_THAT(deliver(msg(kChat, 3, "SL to 4150.5")),
              ElementsAre("[Gold] ignored: MODIFY SL 4150.5 is not a real price (last signal "
                          "near 2650)  |  SL to 4150.5"));
  EXPECT_TRUE(state_.is_seen("-1001111:3"));
  EXPECT_THAT(deliver(msg(kChat, 4, "SL to 3975")),
              ElementsAre("[Gold] move SL to 3975.0 -> XAUUSD"));  // the bound itself passes
  EXPECT_THAT(deliver(msg(kChat, 5, "Close half and move stop to BE")),
              ElementsAre("[Gold] close 50% + breakeven -> XAUUSD"));
  ASSERT_EQ(rows_.size(), 4u);
  EXPECT_EQ(rows_[3].sig.action, Action::kClosePartial);
  // Commands have their rows too, with the action for a direction: the performance tab
  // counts them.
  const std::vector<HistoryRow> history = history_read(dir_ / "history.csv");
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].get("dir"), "MODIFY_SL");
  EXPECT_EQ(history[1].get("dir"), "BUY");
  EXPECT_EQ(history[3].get("dir"), "CLOSE_PARTIAL");
  EXPECT_EQ(history[3].get("uid"), "4");
  // A market trade keeps its stop loss as the reference: 2700 now, not 2650.
  EXPECT_THAT(
      deliver(msg(kChat, 6, "GOLD SELL NOW SL 2700 TP 2600")),
      ElementsAre("[Gold] SIGNAL #5: SELL XAUUSD  entry market  SL 2700  TP 2600  lots 0.04"));
  EXPECT_THAT(deliver(msg(kChat, 7, "SL to 4000")),
              ElementsAre("[Gold] move SL to 4000.0 -> XAUUSD"));
}

TEST_F(Pipeline, ProvidersOfOneChat) {
  tg_.add_chat({555, DialogKind::kUser, "Admin", "admin"});
  Provider strict = provider("Strict", kChat, "555");
  strict.require_words = "VIP";
  listen({strict, provider("Any", kChat), provider("Third", kChat)});
  // The first provider's sender filter does not fit: the second copies; the third is not tried.
  EXPECT_THAT(deliver(msg(kChat, 1, kGold, kNow, false, 999)),
              ElementsAre("[Any] SIGNAL #1: " + kGoldLine));
  // Sender fits, but the first provider rejects: the second one copies.
  std::vector<std::string> lines =
      deliver(msg(kChat, 2, "GOLD SELL 4272 SL 4282 TP 4260", kNow, false, 555));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[Strict] ignored: "));
  EXPECT_EQ(lines[1], "[Any] SIGNAL #2: SELL XAUUSD  entry 4272  SL 4282  TP 4260  lots 0.04");
}

TEST_F(Pipeline, UnreadableLettersHint) {
  listen();
  // Georgian letters no folding reads: no direction can be found.
  const std::string text = "GOLD \xE1\x83\x91UY 4272 SL 4262 TP 4290 \xE1\x83\x90";
  EXPECT_THAT(deliver(msg(kChat, 1, text)),
              ElementsAre("[Gold] ignored: no BUY/SELL  [unreadable letters: \xE1\x83\x91 "
                          "\xE1\x83\x90 (U+10D1, U+10D0)]  |  " +
                          text));
  // One odd letter in a text without a direction.
  EXPECT_THAT(deliver(msg(kChat, 2, "hello \xE1\x83\x91")),
              ElementsAre("[Gold] ignored: no BUY/SELL  [unreadable letters: \xE1\x83\x91 "
                          "(U+10D1)]  |  hello \xE1\x83\x91"));
}

TEST_F(Pipeline, HintSurvivesTheCustomFormatNote) {
  CustomRules r;
  CustomFormat f = custom_format_from_json({{"name", "F"},
                                            {"pattern", "SIGNAL (\\w+) (\\d+)"},
                                            {"roles", {"dir", "entry"}},
                                            {"symbol", "XAUUSD"}});
  r.formats.push_back(f);
  rules_.replace(r);
  listen();
  // The reason carries the custom format's note after "no stop loss"; the hint still shows.
  EXPECT_THAT(deliver(msg(kChat, 1, "SIGNAL BUY 4272 \xE1\x83\x91")),
              ElementsAre("[Gold] ignored: no stop loss  (custom format tried: custom format 'F': "
                          "no stop loss role)  [unreadable letters: \xE1\x83\x91 (U+10D1)]  |  "
                          "SIGNAL BUY 4272 \xE1\x83\x91"));
}

TEST_F(Pipeline, HandlerErrorsAreLoggedAndTheNextMessageIsHandled) {
  listen();
  // The signal file cannot be created: a folder holds its name. (The output folder itself
  // cannot go while the listener holds its lock file on Windows.)
  std::filesystem::create_directory(out() / "qvsig_1.tmp");
  auto lines = deliver(msg(kChat, 1, kGold));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("Handler error: system_error: cannot create "));
  // Nothing was written, so nothing is recorded: the number is still free and the message is
  // copied when it comes again (an edit, or a replay).
  EXPECT_FALSE(state_.is_seen("-1001111:1"));
  std::filesystem::remove(out() / "qvsig_1.tmp");
  EXPECT_THAT(
      deliver(msg(kChat, 2, "GOLD SELL 4272 SL 4282 TP 4260")),
      ElementsAre("[Gold] SIGNAL #1: SELL XAUUSD  entry 4272  SL 4282  TP 4260  lots 0.04"));
  EXPECT_THAT(deliver(msg(kChat, 1, kGold, kNow, /*edit=*/true)),
              ElementsAre("[Gold] SIGNAL #2: " + kGoldLine));
}

TEST_F(Pipeline, ConnectionLostAndRestored) {
  tg_.set_online(false);  // not listening: nothing to say
  settle();
  listen();
  tg_.set_online(false);
  tg_.set_online(false);
  tg_.set_online(true);
  tg_.set_online(true);
  settle();
  EXPECT_THAT(drain(), ElementsAre("Telegram connection lost - reconnecting...",
                                   "Telegram connection restored."));
}

TEST_F(Pipeline, HeartbeatBeatsUntilStopped) {
  w_ = make_worker(std::chrono::milliseconds(20));
  sign_in_fake();
  std::filesystem::create_directories(out());
  qv::write_file(out() / "qvsig_99.txt", "old");
  std::filesystem::last_write_time(
      out() / "qvsig_99.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  clock_.set(static_cast<double>(unix_seconds_now()));
  listen();
  const auto hb = out() / "quorvane_heartbeat.txt";
  EXPECT_FALSE(std::filesystem::exists(out() / "qvsig_99.txt"));  // cleaned up at the first beat
  clock_.advance(7);
  const std::string later = std::to_string(static_cast<std::int64_t>(clock_.now())) + "\r\n";
  for (int i = 0; i < 200 && read_file(hb) != later; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_file(hb), later);
  run([this] { return w_->stop(); });
  std::filesystem::remove(hb);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(hb));
}

TEST_F(Pipeline, SessionEndedByTelegramStopsListeningAndTheHeartbeat) {
  w_ = make_worker(std::chrono::milliseconds(20));
  sign_in_fake();
  listen();
  JobHandle ended = w_->submit([this] { return w_->session_end(); });
  tg_.end_session();
  ASSERT_TRUE(ended->wait_for(std::chrono::seconds(10)));
  EXPECT_THAT(drain(), ElementsAre("Telegram ended this session (logged out from another "
                                   "device?) - stopped listening. Sign in again on the Telegram "
                                   "account tab."));
  EXPECT_FALSE(tg_.has_message_handler());
  EXPECT_THAT(deliver(msg(kChat, 1, kGold)), IsEmpty());
  const auto hb = out() / "quorvane_heartbeat.txt";
  std::filesystem::remove(hb);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(hb));  // the terminals no longer hear "all is well"
  // Stopping afterwards has nothing left to stop.
  run([this] { return w_->stop(); });
  EXPECT_THAT(drain(), IsEmpty());
}

TEST_F(Pipeline, LogOutStopsListening) {
  listen();
  run([this] { return w_->log_out(); });
  EXPECT_THAT(drain(), ElementsAre("Stopped listening."));
  EXPECT_THAT(deliver(msg(kChat, 1, kGold)), IsEmpty());
}

}  // namespace
}  // namespace qv
