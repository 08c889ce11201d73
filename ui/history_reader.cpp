/*
 * Runs each read on a jthread, one read at a time, and posts the views back so show_ gets them on
 * the GUI thread. running_ and again_ are touched only on that thread, so a request made during a
 * read sets again_ and is replayed once the result is shown.
 */
#include "ui/history_reader.h"

#include <exception>
#include <utility>
#include <vector>

#include "history/history.h"

namespace qv {

HistoryReader::HistoryReader(tk::Poster poster, std::filesystem::path path,
                             std::function<Order()> order, std::function<void(Views)> show)
    : poster_(std::move(poster)),
      path_(std::move(path)),
      order_(std::move(order)),
      show_(std::move(show)) {}

// Resetting alive_ first makes any later post find its weak pointer expired, and the jthread
// member then joins when it is destroyed.
HistoryReader::~HistoryReader() { alive_.reset(); }

void HistoryReader::read() {
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  if (thread_.joinable()) thread_.join();  // done: it has posted its views
  thread_ = std::jthread(
      [this, path = path_, order = order_(), poster = poster_, alive = std::weak_ptr<int>(alive_)] {
        auto views = std::make_shared<Views>();
        try {
          const std::vector<HistoryRow> rows = history_read(path);
          if (order.history) views->history = history_view(rows, order.cutoff);
          if (order.profit) views->profit = profit_view(rows);
        } catch (const std::exception& e) {
          views->error = e.what();
        }
        poster.post([this, views, alive] {
          if (alive.expired()) return;
          running_ = false;
          show_(std::move(*views));
          if (std::exchange(again_, false)) read();
        });
      });
}

}  // namespace qv
