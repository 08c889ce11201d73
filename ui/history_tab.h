// The history tab: copied signals of a chosen date range read back from the history file,
// with per-day totals, newest first, and the export of the whole history as a CSV file.
// Nothing is cached: every redraw starts from a read of the file (it holds at most 90 days).
// What the tab shows is worked out by history_view, on any thread; the tab only draws it.
#pragma once

#include <string>
#include <vector>

#include "history/history.h"
#include "ui/tab_services.h"
#include "ui/tree_rows.h"

namespace qv {

// What the tab shows for a range: the rows newest first, and per day (newest first) the date,
// the count and the count per provider. A pure function of the history's rows.
struct HistoryView {
  std::vector<TreeRows::Row> rows;
  std::vector<std::vector<std::string>> days;
};
HistoryView history_view(const std::vector<HistoryRow>& rows, const std::string& cutoff);

class HistoryTab {
 public:
  // Builds the tab into the frame `path`; it shows "No history yet." until the first show().
  HistoryTab(TabServices& services, TabHost& host, const std::string& path);
  HistoryTab(const HistoryTab&) = delete;
  HistoryTab& operator=(const HistoryTab&) = delete;

  // The first date of the chosen range ("%Y-%m-%d"), from the window's clock.
  std::string cutoff() const;
  void show(HistoryView view);
  void draw(const std::vector<HistoryRow>& rows) { show(history_view(rows, cutoff())); }

 private:
  TabServices& s_;
  TabHost& host_;
  Commands commands_;
  TreeRows all_;
};

// Asks where to save the whole history as a CSV file and writes it there.
void export_history(TabServices& services);

}  // namespace qv
