#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Counts on_raise calls from the listener thread and lets the test wait for them.
class RaiseCounter {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Every guard here works on a folder of its own, never the user's data folder, so a running
// copy of the program on this machine is neither disturbed nor mistaken for the first one.
TEST(SingleInstance, SecondCopyIsRefusedAndRaisesTheFirst) {
  TempDir data;
  SingleInstanceGuard first;
  ASSERT_TRUE(first.acquire(data.path()));
  ASSERT_NE(first.port(), 0);
  EXPECT_EQ(parse_lock_holder(read_file(data / std::string(kDataLockFile))),
            (LockHolder{"Quorvane", current_process_id(), first.port()}));
  RaiseCounter raised;
  first.listen_for_raise(raised.callback());

  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(data.path()));
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(raised.wait_for(1));

  SingleInstanceGuard third;
  EXPECT_FALSE(third.acquire(data.path()));
  EXPECT_TRUE(raised.wait_for(2)) << "the listener keeps answering";
}

// The guard was one port for the whole machine: a second person signed in to the same
// computer could not start the program at all.
TEST(SingleInstance, EachUsersDataFolderHasAGuardOfItsOwn) {
  TempDir alice, bob;
  SingleInstanceGuard first, second;
  EXPECT_TRUE(first.acquire(alice.path()));
  EXPECT_TRUE(second.acquire(bob.path()));
  EXPECT_NE(first.port(), second.port());
}

TEST(SingleInstance, AnotherProgramHoldingTheFolderIsNamed) {
  TempDir data;
  FolderLock replay = FolderLock::acquire(data.path(), kDataLockFile, {"qv-replay", 4242, 0});
  SingleInstanceGuard guard;
  try {
    guard.acquire(data.path());
    ADD_FAILURE() << "the folder was taken from qv-replay";
  } catch (const FolderBusy& busy) {
    EXPECT_EQ(busy.holder().program, "qv-replay");
    EXPECT_EQ(holder_description(busy.holder()), "qv-replay (process 4242)");
  }
  replay.release();
  EXPECT_TRUE(guard.acquire(data.path()));
}

TEST(SingleInstance, AnyConnectionCountsAsARaise) {
  TempDir data;
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.acquire(data.path()));
  RaiseCounter raised;
  guard.listen_for_raise(raised.callback());
  // A local program that connects, sends nothing and closes at once.
  LocalSocket::send_loopback(guard.port(), "", 1500ms);
  EXPECT_TRUE(raised.wait_for(1));
  // More than the listener reads at once.
  LocalSocket::send_loopback(guard.port(), std::string(100, 'x'), 1500ms);
  EXPECT_TRUE(raised.wait_for(2));
}

TEST(SingleInstance, RaiseBeforeListeningWaitsInTheBacklog) {
  TempDir data;
  SingleInstanceGuard first;
  ASSERT_TRUE(first.acquire(data.path()));
  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(data.path()));
  RaiseCounter raised;
  first.listen_for_raise(raised.callback());
  EXPECT_TRUE(raised.wait_for(1));
}

TEST(SingleInstance, TheFolderIsFreeAgainRightAfterTheHolderEnds) {
  TempDir data;
  {
    SingleInstanceGuard first;
    ASSERT_TRUE(first.acquire(data.path()));
    RaiseCounter raised;
    first.listen_for_raise(raised.callback());
    SingleInstanceGuard second;
    EXPECT_FALSE(second.acquire(data.path()));
    ASSERT_TRUE(raised.wait_for(1));
  }
  SingleInstanceGuard next;
  EXPECT_TRUE(next.acquire(data.path()));
  EXPECT_TRUE(next.acquire(data.path())) << "a second acquire by the holder keeps holding";
}

TEST(SingleInstance, AHolderThatDoesNotAnswerIsIgnored) {
  TempDir data;
  std::uint16_t closed_port;
  {
    SingleInstanceGuard probe;
    ASSERT_TRUE(probe.acquire(data.path()));
    closed_port = probe.port();
  }
  // A copy that is still starting (no port yet) or whose listener is gone.
  for (std::uint16_t port : {std::uint16_t{0}, closed_port}) {
    FolderLock other = FolderLock::acquire(data.path(), kDataLockFile, {"Quorvane", 7, port});
    SingleInstanceGuard guard;
    EXPECT_FALSE(guard.acquire(data.path())) << port;
  }
}

TEST(SingleInstance, StoppedListenerNoLongerRaises) {
  TempDir data;
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.acquire(data.path()));
  RaiseCounter raised;
  guard.listen_for_raise(raised.callback());
  LocalSocket::send_loopback(guard.port(), "RAISE", 1500ms);
  ASSERT_TRUE(raised.wait_for(1));
  guard.stop_listening();
  EXPECT_TRUE(guard.held()) << "the folder stays held";
  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(data.path()));
  EXPECT_EQ(raised.count(), 1);
}

}  // namespace
}  // namespace qv
