// The performance tab: how many signals were copied per provider (buys, sells, management
// commands) and when each was last active, counted from the whole history file on every
// redraw. Profit itself lives in the terminals; the tab says so. profit_view works out what
// the tab shows, on any thread; the tab only draws it. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "history/history.h"
#include "ui/tab_services.h"

namespace qv {

// Per provider in name order: name, signals, buys, sells, close commands, last activity.
using ProfitView = std::vector<std::vector<std::string>>;
ProfitView profit_view(const std::vector<HistoryRow>& rows);
// The table as the tab shows it, as CSV for spreadsheets: the headings, then one row per
// provider, each cell guarded against being run as a formula. Pure.
std::string profit_export_text(const ProfitView& view);

class ProfitTab {
 public:
  // Builds the tab into the frame `path`; empty until the first show().
  ProfitTab(TabServices& services, TabHost& host, const std::string& path);
  ProfitTab(const ProfitTab&) = delete;
  ProfitTab& operator=(const ProfitTab&) = delete;

  void show(const ProfitView& view);
  void draw(const std::vector<HistoryRow>& rows) { show(profit_view(rows)); }
  // Asks where to save the table shown and writes it there as CSV.
  void export_table();

 private:
  TabServices& s_;
  TabHost& host_;
  Commands commands_;
  ProfitView shown_;
};

}  // namespace qv
