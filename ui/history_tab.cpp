// The history tab: copied signals of a chosen date range read back from the history file,
// with per-day totals, newest first, and the export of the whole history as a CSV file.
// Nothing is cached: every refresh reads the file again (it holds at most 90 days).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "history/csv.h"
#include "history/history.h"
#include "ui/app.h"
#include "ui/local_time.h"
#include "ui/widgets.h"

namespace qv {

namespace {

constexpr const char* HDAILY = ".nb.history.dailyf.tree";
constexpr const char* HTREE = ".nb.history.allf.tree";

struct RangeChoice {
  const char* label;
  int days_back;
};
constexpr RangeChoice RANGES[] = {
    {"Today", 0}, {"Last 7 days", 6}, {"Last 30 days", 29}, {"Last 90 days (all)", 89}};

std::string_view field(const HistoryRow& row, std::string_view column) {
  return row.find(column).value_or(std::string_view());
}

bool positive_number(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  return end != copy.c_str() && v > 0;
}

std::string entry_text(const HistoryRow& row) {
  const std::string_view lo = field(row, "entry_lo");
  const std::string_view hi = field(row, "entry_hi");
  if (lo.empty() || !positive_number(lo)) return "market";
  if (lo == hi) return std::string(lo);
  return std::string(lo) + "-" + std::string(hi);
}

std::string take_profits_text(const HistoryRow& row) {
  std::string out;
  for (const char* column : {"tp1", "tp2", "tp3", "tp4"}) {
    const std::string_view tp = field(row, column);
    if (tp.empty() || tp == "0" || tp == "0.0") continue;
    if (!out.empty()) out += " / ";
    out += tp;
  }
  return out;
}

// One row of `htree` as shown.
using ShownRow = std::array<std::string, 9>;

ShownRow shown_row(const HistoryRow& row) {
  return {std::string(field(row, "date")),     std::string(field(row, "time")),
          std::string(field(row, "provider")), std::string(field(row, "symbol")),
          std::string(field(row, "dir")),      entry_text(row),
          std::string(field(row, "sl")),       take_profits_text(row),
          std::string(field(row, "lots"))};
}

tk::Obj values_of(const ShownRow& r) {
  return tk::Obj::list(std::vector<std::string>(r.begin(), r.end()));
}

// Brings `htree` from `shown` to `want` (both newest first). When the tree's rows are a run of
// the wanted ones (new signals on top, old ones gone at the bottom: what a copied signal, a
// pruning or the next day does), only the difference is inserted and deleted; otherwise the
// tree is filled anew. The rows themselves always come from the file just read.
void update_htree(tk::Tk& t, std::vector<ShownRow>& shown, std::vector<ShownRow> want) {
  size_t top = want.size();  // want[top] is the first row already shown
  if (!shown.empty()) {
    // The kept rows are at most all of the shown ones, so the search starts where they would
    // begin if none was dropped (identical rows may stand side by side).
    for (size_t p = want.size() - std::min(want.size(), shown.size()); p < want.size(); ++p) {
      if (want[p] == shown[0] &&
          std::equal(want.begin() + static_cast<std::ptrdiff_t>(p), want.end(), shown.begin())) {
        top = p;
        break;
      }
    }
  }
  if (top == want.size() && !(want.empty() && shown.empty())) {
    clear_tree(t, HTREE);
    for (const ShownRow& r : want) t.call({HTREE, "insert", "", "end", "-values", values_of(r)});
  } else {
    const size_t kept = want.size() - top;
    if (kept < shown.size()) {
      const tk::Obj ids = t.call({HTREE, "children", ""});
      t.call({HTREE, "delete", t.call({"lrange", ids, static_cast<long long>(kept), "end"})});
    }
    for (size_t i = 0; i < top; ++i) {
      t.call({HTREE, "insert", "", static_cast<long long>(i), "-values", values_of(want[i])});
    }
  }
  shown = std::move(want);
}

// Redraws the tab from the file: the rows from the cut-off on, per day and one by one.
void redraw_history(App& app, std::vector<ShownRow>& shown) {
  auto& t = app.tk();
  const std::vector<HistoryRow> rows = history_read(app.context().paths.HISTORY_PATH);
  const std::string cutoff = app._history_cutoff();
  std::vector<ShownRow> want;
  // Per day (newest first): the count and, per provider in name order, its count.
  std::map<std::string, std::pair<int, std::map<std::string, int>>, std::greater<>> days;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const HistoryRow& row = *it;
    const std::string_view date = field(row, "date");
    if (date < std::string_view(cutoff)) continue;
    want.push_back(shown_row(row));
    auto& day = days[std::string(date)];
    ++day.first;
    ++day.second[std::string(row.find("provider").value_or("?"))];
  }

  clear_tree(t, HDAILY);
  for (const auto& [date, day] : days) {
    std::string by_provider;
    for (const auto& [name, count] : day.second) {
      if (!by_provider.empty()) by_provider += ", ";
      by_provider += name + " " + std::to_string(count);
    }
    t.call({HDAILY, "insert", "", "end", "-values",
            tk::Obj::list({date, std::to_string(day.first), by_provider})});
  }

  const size_t kept = want.size();
  update_htree(t, shown, std::move(want));
  app.set_var(vars::hist_summary, std::to_string(kept) + " signal(s) copied in this range across " +
                                      std::to_string(days.size()) + " day(s).");
}

}  // namespace

void App::build_history_tab(const std::string& tab) {
  auto& t = tk();
  set_var(vars::hist_summary, "No history yet.");
  set_var(vars::hist_range, "Last 7 days");

  const std::string bar = tab + ".bar";
  t.call({"ttk::frame", bar});
  t.call({"pack", bar, "-fill", "x", "-pady", tk::Obj::list({0, 6})});
  t.call({"ttk::label", bar + ".summary", "-textvariable", vars::hist_summary, "-font",
          tk::Obj::list({"Segoe UI", 10, "bold"})});
  t.call({"pack", bar + ".summary", "-side", "left"});
  t.call({"ttk::button", bar + ".refresh", "-text", "Refresh", "-command",
          command([this] { refresh_history(); })});
  t.call({"pack", bar + ".refresh", "-side", "right"});
  t.call({"ttk::button", bar + ".export", "-text", "Export CSV...", "-command",
          command([this] { export_history(); })});
  t.call({"pack", bar + ".export", "-side", "right", "-padx", tk::Obj::list({0, 6})});

  const std::string show = tab + ".show";
  t.call({"ttk::frame", show});
  t.call({"pack", show, "-fill", "x", "-pady", tk::Obj::list({0, 6})});
  t.call({"ttk::label", show + ".label", "-text", "Show:"});
  t.call({"pack", show + ".label", "-side", "left"});
  std::vector<std::string> labels;
  for (const auto& r : RANGES) labels.push_back(r.label);
  t.call({"ttk::combobox", show + ".range", "-textvariable", vars::hist_range, "-state", "readonly",
          "-width", 16, "-values", tk::Obj::list(labels)});
  t.call({"pack", show + ".range", "-side", "left", "-padx", tk::Obj::list({6, 0})});
  t.call({"bind", show + ".range", "<<ComboboxSelected>>", command([this] { refresh_history(); })});

  t.call({"ttk::label", tab + ".dailylabel", "-text", "Daily totals"});
  t.call({"pack", tab + ".dailylabel", "-anchor", "w"});
  t.call({"ttk::frame", tab + ".dailyf"});
  t.call({"pack", tab + ".dailyf", "-fill", "x", "-pady", tk::Obj::list({2, 8})});
  make_tree(t, tab + ".dailyf",
            {{"date", "Date", 110}, {"count", "Copied", 70}, {"providers", "By provider", 520}},
            {.height = 6, .grow = false});

  t.call({"ttk::label", tab + ".alllabel", "-text", "Every copied signal"});
  t.call({"pack", tab + ".alllabel", "-anchor", "w"});
  t.call({"ttk::frame", tab + ".allf"});
  t.call({"pack", tab + ".allf", "-fill", "both", "-expand", 1});
  make_tree(t, tab + ".allf",
            {{"date", "Date", 85},
             {"time", "Time", 70},
             {"provider", "Provider", 130},
             {"symbol", "Symbol", 75},
             {"dir", "Dir", 45},
             {"entry", "Entry", 110},
             {"sl", "SL", 70},
             {"tps", "Take profits", 230},
             {"lots", "Lots", 50}},
            {});

  htree = true;
  refresh_history = [this, shown = std::make_shared<std::vector<ShownRow>>()] {
    redraw_history(*this, *shown);
  };
  refresh_history();
}

std::string App::_history_cutoff() {
  const std::string choice = var(vars::hist_range);
  int days = 6;
  for (const auto& r : RANGES) {
    if (choice == r.label) days = r.days_back;
  }
  return local_date_days_back(context().desktop.now(), days);
}

void App::export_history() {
  const std::vector<HistoryRow> rows = history_read(context().paths.HISTORY_PATH);
  Desktop& desk = context().desktop;
  if (rows.empty()) {
    desk.info(".", std::string(APP_NAME), "No history to export yet.");
    return;
  }
  const auto path =
      desk.choose_save_file(".", ".csv", "quorvane_history.csv", "CSV files", "*.csv");
  if (!path) return;
  std::string text;
  csv_append_row(text, HISTORY_FIELDS);
  std::vector<std::string_view> fields(HISTORY_FIELDS.size());
  for (const HistoryRow& row : rows) {
    for (size_t i = 0; i < HISTORY_FIELDS.size(); ++i) fields[i] = field(row, HISTORY_FIELDS[i]);
    csv_append_row(text, fields);
  }
  try {
    write_file_atomically(utf8_to_path(*path), text);
  } catch (const std::system_error& e) {
    desk.error(".", std::string(APP_NAME), "Could not save file:\n" + e.code().message());
    return;
  }
  desk.info(".", std::string(APP_NAME),
            "Exported " + std::to_string(rows.size()) + " rows to\n" + *path);
}

}  // namespace qv
