/*
 * Counts history rows per provider into a table of strings, draws that table into the tree and
 * writes it out as CSV on request. profit_view groups rows in a std::map keyed by the provider
 * cell, so providers come out in name order, and turns each count into text. show replaces the
 * tree's contents and keeps the same table in shown_, which export_table later turns into CSV
 * through profit_export_text. The constructor only builds the bar, the empty tree and the note;
 * rows appear once a caller passes history to draw or show.
 */
#include "ui/profit_tab.h"

#include <map>
#include <string_view>

#include "app/constants.h"
#include "history/csv.h"
#include "history/history.h"
#include "parser/text_helpers.h"
#include "ui/csv_export.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

constexpr const char* kProfitTree = ".nb.profit.treef.tree";
constexpr const char* kNoteText =
    "Profit / loss per MetaTrader account is shown live on the EA dashboard (open & closed "
    "trades), and each terminal can save its own trade log from the EA. This tab "
    "summarises the signals the app copied.";

const std::vector<TreeColumn>& profit_columns() {
  static const std::vector<TreeColumn> columns = {
      {"provider", "Provider", 200}, {"signals", "Signals", 90},    {"buys", "Buys", 70},
      {"sells", "Sells", 70},        {"closes", "Close cmds", 100}, {"last", "Last activity", 150}};
  return columns;
}

struct Counts {
  int signals = 0, buys = 0, sells = 0, closes = 0;
  std::string last;
};

}  // namespace

ProfitView profit_view(const std::vector<HistoryRow>& rows) {
  std::map<std::string, Counts> per_provider;
  for (const HistoryRow& row : rows) {
    // A row without a provider cell is counted under "?"; operator[] creates a zeroed Counts the
    // first time a name is seen.
    Counts& c = per_provider[std::string(row.find("provider").value_or("?"))];
    const std::string_view dir = row.find("dir").value_or("");
    // A dir that reads as a side counts as a buy or a sell, and one that reads as an action counts
    // as a close command; any other dir adds to no count but can still set the last activity.
    // Example: rows "BUY", "SELL", "CLOSE" give signals 3, buys 1, sells 1, closes 1.
    if (const std::optional<Side> side = side_from_text(dir)) {
      ++(*side == Side::kBuy ? c.buys : c.sells);
      ++c.signals;
    } else if (action_from_text(dir)) {
      ++c.closes;
      ++c.signals;
    }
    // Date and time joined and trimmed, e.g. "2025-06-15 15:06:40"; the stamps are compared as
    // strings, so a row with neither cell gives "" and never replaces an earlier stamp.
    const std::string stamp(trimmed(std::string(row.find("date").value_or("")) + " " +
                                    std::string(row.find("time").value_or(""))));
    if (stamp > c.last) c.last = stamp;
  }
  ProfitView view;
  // The cell order must match profit_columns, since show inserts each row as the tree's values and
  // the export puts those headings above it.
  for (const auto& [name, c] : per_provider) {
    view.push_back({name, std::to_string(c.signals), std::to_string(c.buys),
                    std::to_string(c.sells), std::to_string(c.closes), c.last});
  }
  return view;
}

void ProfitTab::show(const ProfitView& view) {
  auto& t = s_.tk;
  clear_tree(t, kProfitTree);
  for (const auto& row : view)
    t.call({kProfitTree, "insert", "", "end", "-values", tk::Obj::list(row)});
  // Kept so that the export writes exactly the table on screen.
  shown_ = view;
}

std::string profit_export_text(const ProfitView& view) {
  std::vector<std::string> cells;
  // Headings are written as they are; only the data cells pass through spreadsheet_cell.
  for (const TreeColumn& c : profit_columns()) cells.emplace_back(c.heading);
  std::string text;
  csv_append_row(text, cells);
  for (const auto& row : view) {
    cells.clear();
    for (const std::string& cell : row) cells.push_back(spreadsheet_cell(cell));
    csv_append_row(text, cells);
  }
  return text;
}

void ProfitTab::export_table() {
  // With nothing drawn yet, an info box is shown and no save dialog opens.
  if (shown_.empty()) {
    s_.desktop.info(".", std::string(kAppName), "No signals to export yet.");
    return;
  }
  save_csv_export(s_, "quorvane_performance.csv", profit_export_text(shown_), shown_.size());
}

ProfitTab::ProfitTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host), commands_(services.tk) {
  auto& t = s_.tk;
  const std::string bar = tab + ".bar";
  t.call({"ttk::frame", bar});
  t.call({"pack", bar, "-fill", "x", "-pady", tk::Obj::list({0, 8})});
  t.call({"ttk::label", bar + ".title", "-text", "Signals copied per provider", "-font",
          style::title_font()});
  t.call({"pack", bar + ".title", "-side", "left"});
  // Refresh asks the host to read the history file again rather than recounting shown_.
  t.call({"ttk::button", bar + ".refresh", "-text", "Refresh", "-command",
          commands_.add([this] { host_.reread_history(); })});
  t.call({"pack", bar + ".refresh", "-side", "right"});
  t.call({"ttk::button", bar + ".export", "-text", "Export CSV...", "-command",
          commands_.add([this] { export_table(); })});
  t.call({"pack", bar + ".export", "-side", "right", "-padx", tk::Obj::list({0, 6})});

  t.call({"ttk::frame", tab + ".treef"});
  t.call({"pack", tab + ".treef", "-fill", "both", "-expand", 1});
  make_tree(t, tab + ".treef", profit_columns(), {});

  t.call({"ttk::label", tab + ".note", "-foreground", style::kHint, "-wraplength", scaled(t, 820),
          "-justify", "left", "-text", kNoteText});
  t.call({"pack", tab + ".note", "-anchor", "w", "-pady", tk::Obj::list({8, 0})});

  // Drawn from the history once the window is up (the main window starts the read).
}

}  // namespace qv
