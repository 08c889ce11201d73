// qv-replay as a user runs it: recorded updates in, log lines out, signal files that the
// expert-advisor simulator answers, repeatable output, and no message copied twice or number
// reused when the tool is killed and run again over the same input.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/folder_lock.h"
#include "app/json_store.h"
#include "app/testing/temp_dir.h"
#include "bridge/ack_file.h"
#include "tools/replay/replay_client.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::read_file;
using qv::TempDir;
using qv::write_file;

const fs::path kReplay = QV_TOOL_PATH;
const fs::path kEaSim = fs::path(QV_TOOL_PATH).parent_path() / "qv-ea-sim";

// Starts a program without a shell, its standard output into `out` (or /dev/null).
pid_t spawn(const std::vector<std::string>& args, const fs::path& out) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ReplayTool : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path out_ = dir_ / "out";

  void SetUp() override {
    fs::create_directories(data_);
    write_file(data_ / "config.json", R"({"max_age_sec": 300, "providers": [
      {"id": "g", "name": "Gold VIP", "chat_id": -1001111},
      {"id": "f", "name": "Desk", "chat_id": -1002222, "sender_filter": "555"}]})");
  }
  std::string replay(const fs::path& input) {
    fs::path log = dir_ / "stdout.txt";
    EXPECT_EQ(wait_exit(spawn({kReplay.string(), "--data", data_.string(), "--out", out_.string(),
                               input.string()},
                              log)),
              0);
    return read_file(log);
  }
};

std::string update(std::int64_t chat, int id, const std::string& text, double date, double now,
                   std::int64_t sender = 1, bool edit = false) {
  Json j = {{"chat", chat}, {"id", id},     {"date", date}, {"sender", sender},
            {"text", text}, {"edit", edit}, {"now", now}};
  return j.dump() + "\n";
}

TEST_F(ReplayTool, PrintsEveryLogLineAndTheSimulatorAnswersItsSignals) {
  const double t = 1'765'000'000;
  write_file(dir_ / "in.jsonl",
             update(-1001111, 1, "GOLD BUY 4272 SL 4262 TP 4290", t, t + 2) +
                 update(-1001111, 2, "GOLD BUY 4272 SL 4262 TP 4290", t + 5, t + 6) +
                 update(-1001111, 3, "hello", t, t + 400) + "not json\n" +
                 update(-1002222, 1, "GOLD SELL 4272 SL 4282 TP 4260", t, t + 1, 555) +
                 update(-1002222, 2, "GOLD SELL 4100 SL 4282 TP 4000", t, t + 1, 556) +
                 update(-1001111, 4, "SL to 4270", t, t + 3) +
                 update(-1001111, 5, "GOLD SELL 4272 SL 4282 TP 4260", t - 1000, t));
  EXPECT_EQ(replay(dir_ / "in.jsonl"),
            "Listening to 2 chat(s): Gold VIP, Desk\n"
            "Signals go to: " +
                out_.string() +
                "\n"
                "[Gold VIP] SIGNAL #1: BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04\n"
                "[Gold VIP] duplicate of #1 (same message within 120s) - skipped\n"
                "[Gold VIP] ignored: no BUY/SELL  |  hello\n"
                "[Desk] SIGNAL #2: SELL XAUUSD  entry 4272  SL 4282  TP 4260  lots 0.04\n"
                "[Gold VIP] move SL to 4270.0 -> XAUUSD\n"
                "[Gold VIP] signal too old (17 min) - skipped  |  GOLD SELL 4272 SL 4282 TP 4260\n"
                "Stopped listening.\n");
  std::string history = read_file(data_ / "history.csv");
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 4);  // the header, 3 signals

  // The expert advisor answers every signal file (and leaves it for the other terminals).
  ASSERT_EQ(wait_exit(spawn({kEaSim.string(), "--once", out_.string()}, {})), 0);
  std::set<std::string> acked;
  for (const auto& entry : fs::directory_iterator(out_)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("qvack_")) acked.insert(read_ack(entry.path())->at("UID"));
  }
  EXPECT_THAT(acked, ::testing::ElementsAre("1", "2", "3"));

  // Run again over the same input: everything is known already.
  EXPECT_EQ(replay(dir_ / "in.jsonl"),
            "Listening to 2 chat(s): Gold VIP, Desk\n"
            "Signals go to: " +
                out_.string() +
                "\n"
                "[Gold VIP] ignored: no BUY/SELL  |  hello\n"
                "Stopped listening.\n");
}

// Pointed at the program's live folders, qv-replay once reused its numbers and deleted its
// recorded temporary signal files. Either folder held by another program keeps it out.
TEST_F(ReplayTool, RefusesFoldersAnotherProgramWritesTo) {
  const double t = 1'765'000'000;
  write_file(dir_ / "in.jsonl", update(-1001111, 1, "GOLD BUY 4272 SL 4262 TP 4290", t, t + 2));
  const std::vector<std::string> run = {kReplay.string(), "--data",
                                        data_.string(),   "--out",
                                        out_.string(),    (dir_ / "in.jsonl").string()};
  const LockHolder program{"Quorvane", current_process_id(), 0};
  {
    FolderLock held = FolderLock::acquire(data_, kDataLockFile, program);
    EXPECT_EQ(wait_exit(spawn(run, {})), 1);
    EXPECT_FALSE(fs::exists(data_ / "state.json"));
    EXPECT_FALSE(fs::exists(out_));
  }
  fs::create_directories(out_);
  write_file(out_ / "qvsig_7.tmp", "the program's copy in progress");
  {
    FolderLock held = FolderLock::acquire(out_, kOutputLockFile, program);
    EXPECT_EQ(wait_exit(spawn(run, {})), 1);
    EXPECT_TRUE(fs::exists(out_ / "qvsig_7.tmp"));
    EXPECT_FALSE(fs::exists(out_ / "qvsig_1.txt"));
  }
  // Free again: the replay goes ahead.
  EXPECT_EQ(wait_exit(spawn(run, {})), 0);
  EXPECT_TRUE(fs::exists(out_ / "qvsig_1.txt"));
}

TEST_F(ReplayTool, KilledAtRandomAndRunAgainNeverCopiesTwiceNorReusesANumber) {
  const double t = 1'765'000'000;
  std::string input;
  constexpr int kMessages = 120;
  for (int i = 0; i < kMessages; ++i) {
    input += update(i % 2 ? -1001111 : -1002222, i,
                    "GOLD BUY " + std::to_string(3000 + i) + " SL " + std::to_string(2990 + i) +
                        " TP " + std::to_string(3020 + i),
                    t + i, t + i + 1, 555);
  }
  write_file(dir_ / "in.jsonl", input);
  std::mt19937 rng(12345);
  int interrupted = 0;
  for (int round = 0; round < 6; ++round) {
    pid_t pid = spawn({kReplay.string(), "--data", data_.string(), "--out", out_.string(),
                       (dir_ / "in.jsonl").string()},
                      {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 150));
    kill(pid, SIGKILL);
    if (wait_exit(pid) == -1) ++interrupted;
  }
  EXPECT_GT(interrupted, 0);  // the kills did land while the tool was running
  replay(dir_ / "in.jsonl");

  // Every message is recorded once, with its own number; every file is the message its number
  // was given to.
  Json st = Json::parse(read_file(data_ / "state.json"));
  std::map<std::int64_t, std::string> key_of;
  for (auto& [key, uid] : st["seen"].items()) {
    if (uid.get<std::int64_t>() == 0) continue;
    EXPECT_TRUE(key_of.emplace(uid.get<std::int64_t>(), key).second) << "number reused: " << uid;
  }
  EXPECT_EQ(st["seen"].size(), static_cast<size_t>(kMessages));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(out_)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("qvsig_") || !name.ends_with(".txt")) continue;
    ++files;
    std::string text = read_file(entry.path());
    std::int64_t uid = std::stoll(name.substr(6));
    auto field = [&](const std::string& key) {
      size_t at = text.find("\r\n" + key + "=");
      return text.substr(at + key.size() + 3, text.find("\r\n", at + 2) - at - key.size() - 3);
    };
    ASSERT_TRUE(key_of.contains(uid)) << name;
    EXPECT_EQ(key_of[uid], field("CHAT") + ":" + field("MSG")) << name;
  }
  EXPECT_GE(files, kMessages - 6);  // at most one lost per kill, between numbering and writing
}

TEST(ReplayEvent, ReadsALine) {
  auto ev = replay_event(
      R"({"chat": -100, "id": 7, "date": 1765000000.5, "sender": 9, "text": "hi", "edit": true, "now": 1765000003})");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->chat, -100);
  EXPECT_EQ(ev->id, 7);
  EXPECT_EQ(ev->date, 1765000000.5);
  EXPECT_EQ(ev->sender, 9);
  EXPECT_EQ(ev->text, "hi");
  EXPECT_TRUE(ev->edit);
  EXPECT_EQ(ev->now, 1765000003.0);
  EXPECT_FALSE(replay_event(R"({"chat": -100, "id": 7})")->now);
  EXPECT_FALSE(replay_event("[1,2]"));
  EXPECT_FALSE(replay_event(R"({"chat": "x", "id": 7})"));
  EXPECT_FALSE(replay_event(R"({"text": "no chat"})"));
}

// A number beyond the range of a whole one was once converted regardless (undefined behaviour,
// here or in the copier for a time); such a line is no update. A real within the range counts
// with its whole part, as before.
TEST(ReplayEvent, NumbersBeyondTheRangeOfWholeNumbersAreNoUpdate) {
  for (const char* line : {R"({"chat": 1e300, "id": 7})", R"({"chat": -100, "id": -1e19})",
                           R"({"chat": -100, "id": 7, "sender": 9.3e18})",
                           R"({"chat": -100, "id": 7, "date": 1e300})"}) {
    EXPECT_FALSE(replay_event(line)) << line;
  }
  EXPECT_FALSE(replay_event(R"({"chat": -100, "id": 7, "now": -1e19})")->now);
  auto ev = replay_event(R"({"chat": -100.0, "id": 7.9, "sender": -9.2e18})");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->chat, -100);
  EXPECT_EQ(ev->id, 7);
  EXPECT_EQ(ev->sender, -9'200'000'000'000'000'000);
}

TEST(ReplayEvent, ReadsEveryLineOfAStreamOnce) {
  std::istringstream in("{\"chat\": 1, \"id\": 1}\n \t\r\nnot json\n\n{\"chat\": 2, \"id\": 2}");
  std::vector<std::int64_t> played;
  std::vector<long> skipped;
  read_replay_lines(
      in, [&](const MessageEvent& ev) { played.push_back(ev.chat); },
      [&](long line_no) { skipped.push_back(line_no); });
  EXPECT_EQ(played, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(skipped, std::vector<long>{3});
}

}  // namespace
}  // namespace qv
