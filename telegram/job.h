// A job of the Telegram worker as the window sees it: scheduled with `submit`, finished on the
// worker thread with a value, an error or a cancellation, and handed back to the window's
// completion function through the UI queue. Thread-safe: the worker finishes a job while the
// window may be waiting on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

// What a chat of the user's list is: a person (private or secret chat), a group (basic group or
// supergroup) or a channel.
enum class DialogKind { kUser, kGroup, kChannel };

// "user", "group", "channel": the kind as the chat list shows it.
constexpr std::string_view to_text(DialogKind kind) {
  switch (kind) {
    case DialogKind::kUser:
      return "user";
    case DialogKind::kGroup:
      return "group";
    case DialogKind::kChannel:
      return "channel";
  }
  return "group";
}

// One entry of the user's chat list: peer id, kind, display name ("" when none), public
// username without "@" ("" when none).
struct Dialog {
  std::int64_t id = 0;
  DialogKind kind = DialogKind::kUser;
  std::string name;
  std::string username;

  bool operator==(const Dialog&) const = default;
};

// What `resolve` found: the peer id and the display name.
struct ResolvedChat {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const ResolvedChat&) const = default;
};

// What a manual send did: the number the signal went out under.
struct SentSignal {
  std::int64_t uid = 0;

  bool operator==(const SentSignal&) const = default;
};

// A job's result: none, a display name (or folder), the chat list, a resolved chat or a sent
// signal.
using JobValue =
    std::variant<std::monostate, std::string, std::vector<Dialog>, ResolvedChat, SentSignal>;

class Job {
 public:
  bool done() const {
    std::lock_guard guard(lock_);
    return finished_;
  }
  bool cancelled() const {
    std::lock_guard guard(lock_);
    return was_cancelled_;
  }
  // The job's failure; null when it succeeded, was cancelled or is still running.
  std::exception_ptr error() const {
    std::lock_guard guard(lock_);
    return failure_;
  }
  // REQUIRES: done() and neither cancelled nor failed.
  const JobValue& value() const {
    std::lock_guard guard(lock_);
    return result_;
  }
  // Waits until the job has finished or `timeout` has passed; true when it finished.
  bool wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [this] { return finished_; });
  }

  // Called once by the worker when the job ends.
  void finish(JobValue value) {
    settle([&] { result_ = std::move(value); });
  }
  void fail(std::exception_ptr error) {
    settle([&] { failure_ = std::move(error); });
  }
  void cancel() {
    settle([&] { was_cancelled_ = true; });
  }

 private:
  template <class Fn>
  void settle(Fn&& apply) {
    {
      std::lock_guard guard(lock_);
      if (finished_) return;
      apply();
      finished_ = true;
    }
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool finished_ = false;
  bool was_cancelled_ = false;
  std::exception_ptr failure_;
  JobValue result_;
};

using JobHandle = std::shared_ptr<Job>;
// Runs on the GUI thread, never on the worker thread.
using OnDone = std::function<void(const JobHandle&)>;

}  // namespace qv
