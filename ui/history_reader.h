// The read of history.csv for the history and performance tabs, on a thread of its own: what
// both tabs show is worked out there too, as 90 days of rows take far longer to turn into tree
// rows than the window may stay deaf to the user. The result comes back through the Tk post,
// so the window's thread only draws it. A request while a read runs is served by one more read
// once it ends.
// GUI thread only; the reading runs on the reader's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ui/history_tab.h"
#include "ui/profit_tab.h"
#include "ui/tk.h"

namespace qv {

class HistoryReader {
 public:
  // What a read works out, asked for when it starts: the history tab's view from `cutoff` on,
  // the performance tab's view.
  struct Order {
    bool history = false;
    std::string cutoff;
    bool profit = false;
  };
  // What a read found; `error` says why the file could not be read ("" when it could).
  struct Views {
    HistoryView history;
    ProfitView profit;
    std::string error;
  };

  // Reads `path`; `order` is asked on this thread as each read starts, `show` gets its views on
  // this thread once it ends.
  HistoryReader(tk::Poster poster, std::filesystem::path path, std::function<Order()> order,
                std::function<void(Views)> show);
  // Waits for a read still running; its views are dropped.
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  void read();
  // Whether a read is running or its views are still to be shown.
  bool running() const { return running_; }

 private:
  tk::Poster poster_;
  const std::filesystem::path path_;
  std::function<Order()> order_;
  std::function<void(Views)> show_;
  bool running_ = false;
  bool again_ = false;
  // Dropped first when the reader goes: a read that ends later finds nothing to show in.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread thread_;
};

}  // namespace qv
