// The one road from the worker to the window: a thread-safe FIFO of "log", "signal" and
// "callback" items. The worker puts; the window drains it completely every 150 ms.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>

#include "copier/signal_row.h"
#include "telegram/job.h"

namespace qv {

struct LogItem {
  std::string text;  // one line, without time stamp
};
struct SignalItem {
  SignalRow row;
};
struct CallbackItem {
  OnDone on_done;
  JobHandle job;
};

using UiItem = std::variant<LogItem, SignalItem, CallbackItem>;

class UiQueue {
 public:
  void put(UiItem item) {
    std::lock_guard guard(lock_);
    items_.push_back(std::move(item));
  }
  // Everything queued so far, oldest first.
  std::deque<UiItem> drain() {
    std::lock_guard guard(lock_);
    std::deque<UiItem> out;
    out.swap(items_);
    return out;
  }
  size_t size() const {
    std::lock_guard guard(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::deque<UiItem> items_;
};

}  // namespace qv
