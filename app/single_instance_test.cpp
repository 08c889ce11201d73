#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

// Tests take a free port from the system, never the program's own, so a running copy of the
// program on this machine is neither disturbed nor mistaken for the first instance.
TEST(SingleInstance, SecondCopyIsRefusedAndRaisesTheFirst) {
  SingleInstanceGuard first;
  ASSERT_TRUE(first.acquire(0));
  RaiseCounter raised;
  first.listen_for_raise(raised.callback());

  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(first.port()));
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(raised.wait_for(1));

  SingleInstanceGuard third;
  EXPECT_FALSE(third.acquire(first.port()));
  EXPECT_TRUE(raised.wait_for(2)) << "the listener keeps answering";
}

TEST(SingleInstance, AnyConnectionCountsAsARaise) {
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.acquire(0));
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
  SingleInstanceGuard first;
  ASSERT_TRUE(first.acquire(0));
  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(first.port()));
  RaiseCounter raised;
  first.listen_for_raise(raised.callback());
  EXPECT_TRUE(raised.wait_for(1));
}

TEST(SingleInstance, PortIsFreeAgainRightAfterTheHolderEnds) {
  std::uint16_t port;
  {
    SingleInstanceGuard first;
    ASSERT_TRUE(first.acquire(0));
    port = first.port();
    RaiseCounter raised;
    first.listen_for_raise(raised.callback());
    SingleInstanceGuard second;
    EXPECT_FALSE(second.acquire(port));
    ASSERT_TRUE(raised.wait_for(1));
  }
  // The answered raise must not leave the port blocked for the next start.
  SingleInstanceGuard next;
  EXPECT_TRUE(next.acquire(port));
}

TEST(SingleInstance, NobodyListeningIsIgnored) {
  std::uint16_t port;
  {
    SingleInstanceGuard probe;
    ASSERT_TRUE(probe.acquire(0));
    port = probe.port();
  }
  SingleInstanceGuard guard;
  EXPECT_TRUE(guard.acquire(port));
  EXPECT_TRUE(guard.acquire(port)) << "a second acquire by the holder keeps holding";
}

TEST(SingleInstance, StoppedListenerNoLongerRaises) {
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.acquire(0));
  RaiseCounter raised;
  guard.listen_for_raise(raised.callback());
  LocalSocket::send_loopback(guard.port(), "RAISE", 1500ms);
  ASSERT_TRUE(raised.wait_for(1));
  guard.stop_listening();
  EXPECT_TRUE(guard.held()) << "the port stays held";
  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(guard.port()));
  EXPECT_EQ(raised.count(), 1);
}

}  // namespace
}  // namespace qv
