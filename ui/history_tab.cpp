/*
 * Builds the history tab's widgets and turns history rows into what its two trees show.
 * history_view walks the rows from the cutoff date on, makes one shown row for each, and counts
 * rows per day and per provider. show fills the daily tree, hands the rows to all_ and sets the
 * summary. The range combobox and Refresh both ask the host to read again, and cutoff turns the
 * chosen range into the oldest date kept.
 */
#include "ui/history_tab.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "app/constants.h"
#include "bridge/signal_file.h"
#include "history/history.h"
#include "ui/csv_export.h"
#include "ui/local_time.h"
#include "ui/style.h"
#include "ui/tree_rows.h"
#include "ui/widgets.h"
#include "ui/window_vars.h"

namespace qv {

namespace {

constexpr const char* kHdaily = ".nb.history.dailyf.tree";
constexpr const char* kHtree = ".nb.history.allf.tree";

struct RangeChoice {
  const char* label;
  int days_back;
};
// days_back counts days before today, so "Last 7 days" keeps today plus 6 earlier days.
constexpr RangeChoice kRanges[] = {
    {"Today", 0}, {"Last 7 days", 6}, {"Last 30 days", 29}, {"Last 90 days (all)", 89}};

// True when the text begins with a number above zero; "0", "" or "abc" give false, and strtod
// stops at the first character that is not part of a number, so "2.5x" still counts.
bool positive_number(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  return end != copy.c_str() && v > 0;
}

// The columns the tab shows, found once per read (every row of a read shares its header) with
// the rule of HistoryRow::find: the last column of a repeated name counts.
class ShownColumns {
 public:
  enum Column {
    kDate,
    kTime,
    kProvider,
    kSymbol,
    kDir,
    kEntryLo,
    kEntryHi,
    kSl,
    kTP1,
    kTP2,
    kTP3,
    kTP4,
    kLots
  };

  // A later match overwrites an earlier one, so each name gets its last position in the header; a
  // name the header lacks keeps SIZE_MAX, for which has is false on every row.
  explicit ShownColumns(const std::vector<std::string>& header) {
    static constexpr std::string_view kNames[] = {
        "date", "time", "provider", "symbol", "dir", "entry_lo", "entry_hi",
        "sl",   "tp1",  "tp2",      "tp3",    "tp4", "lots"};
    // Keeps kNames in step with the Column enum: adding an entry to one without the other fails to
    // compile.
    static_assert(std::size(kNames) == kLots + 1);
    for (size_t c = 0; c < std::size(kNames); ++c) {
      for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == kNames[c]) index_[c] = i;
      }
    }
  }

  // Whether the row reaches the column (and the header has it).
  bool has(const HistoryRow& row, Column c) const { return index_[c] < row.size(); }
  // The field, "" when the row does not reach the column.
  std::string_view operator()(const HistoryRow& row, Column c) const {
    return has(row, c) ? row.at(index_[c]) : std::string_view();
  }

 private:
  std::array<size_t, kLots + 1> index_ = filled(SIZE_MAX);

  static constexpr std::array<size_t, kLots + 1> filled(size_t v) {
    std::array<size_t, kLots + 1> out{};
    out.fill(v);
    return out;
  }
};
using Col = ShownColumns::Column;

std::string entry_text(const HistoryRow& row, const ShownColumns& field) {
  const std::string_view lo = field(row, Col::kEntryLo);
  const std::string_view hi = field(row, Col::kEntryHi);
  // A missing or non-positive entry_lo means a market order; otherwise equal ends show one price,
  // and different ends show "lo-hi", for example 1.1 and 1.2 give "1.1-1.2".
  if (lo.empty() || !positive_number(lo)) return "market";
  if (lo == hi) return std::string(lo);
  return std::string(lo) + "-" + std::string(hi);
}

std::string take_profits_text(const HistoryRow& row, const ShownColumns& field) {
  std::string out;
  for (Col column : {Col::kTP1, Col::kTP2, Col::kTP3, Col::kTP4}) {
    const std::string_view tp = field(row, column);
    // Unset take profits ("", "0" or "0.0") are skipped, so 1.2, 0, 1.3 give "1.2 / 1.3".
    if (tp.empty() || tp == "0" || tp == "0.0") continue;
    if (!out.empty()) out += " / ";
    out += tp;
  }
  return out;
}

// A management command's row: its action in the dir column, no prices of its own.
bool is_command(std::string_view dir) { return action_from_text(dir).has_value(); }

// One row of `htree` as shown.
TreeRows::Row shown_row(const HistoryRow& row, const ShownColumns& field) {
  TreeRows::Row out;
  out.reserve(9);
  for (Col c : {Col::kDate, Col::kTime, Col::kProvider, Col::kSymbol, Col::kDir}) {
    out.emplace_back(field(row, c));
  }
  // The test reads the dir field, so a row whose header lacks dir is never treated as a command.
  if (is_command(field(row, Col::kDir))) {
    // As the live list shows a command: a dash where a trade has its prices and size.
    out.insert(out.end(), {"-", "-", "-", "-"});
    return out;
  }
  out.push_back(entry_text(row, field));
  out.emplace_back(field(row, Col::kSl));
  out.push_back(take_profits_text(row, field));
  out.emplace_back(field(row, Col::kLots));
  return out;
}

}  // namespace

HistoryView history_view(const std::vector<HistoryRow>& rows, const std::string& cutoff) {
  HistoryView view;
  // Per day (newest first): the count and, per provider in name order, its count.
  using DayCounts = std::pair<int, std::map<std::string, int, std::less<>>>;
  // Day strings are sorted in descending text order.
  std::map<std::string, DayCounts, std::greater<>> days;
  if (!rows.empty()) {
    const ShownColumns field(rows.front().header());
    DayCounts* day = nullptr;  // the day of the row before, as rows come in runs of one date
    std::string_view day_date;
    // Rows are walked in reverse file order, and the shown rows keep that order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const HistoryRow& row = *it;
      const std::string_view date = field(row, Col::kDate);
      // Dates compare as text, character by character, and a row too short to hold a date gives
      // "", which falls below any non-empty cutoff.
      if (date < std::string_view(cutoff)) continue;
      view.rows.push_back(shown_row(row, field));
      // The map is looked up only when the date changes, so a run of rows with one date costs one
      // lookup; a pointer into a std::map stays valid as other days are added.
      if (day == nullptr || date != day_date) {
        day = &days[std::string(date)];
        day_date = date;
      }
      ++day->first;
      // A row too short to hold a provider counts as "?", as one whose provider is empty does not.
      const std::string_view provider =
          field.has(row, Col::kProvider) ? field(row, Col::kProvider) : "?";
      // The transparent std::less<> lets find take the string_view directly, so a string key is
      // built only when a provider is first seen.
      auto counted = day->second.find(provider);
      if (counted == day->second.end()) counted = day->second.emplace(provider, 0).first;
      ++counted->second;
    }
  }
  // Each day becomes one daily-tree row: its date, its total, and its providers as "name count"
  // joined by commas, for example "A 2, B 1".
  for (const auto& [date, day] : days) {
    std::string by_provider;
    for (const auto& [name, count] : day.second) {
      if (!by_provider.empty()) by_provider += ", ";
      by_provider += name + " " + std::to_string(count);
    }
    view.days.push_back({date, std::to_string(day.first), by_provider});
  }
  return view;
}

// Both counts are read before view.rows is moved into all_.
void HistoryTab::show(HistoryView view) {
  auto& t = s_.tk;
  clear_tree(t, kHdaily);
  for (const auto& day : view.days) {
    t.call({kHdaily, "insert", "", "end", "-values", tk::Obj::list(day)});
  }
  const size_t kept = view.rows.size();
  const size_t day_count = view.days.size();
  all_.show(std::move(view.rows));
  s_.set_var(vars::kHistSummary, std::to_string(kept) + " signal(s) copied in this range across " +
                                     std::to_string(day_count) + " day(s).");
}

HistoryTab::HistoryTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host), commands_(services.tk), all_(services.tk, kHtree) {
  auto& t = s_.tk;
  s_.set_var(vars::kHistSummary, "No history yet.");
  s_.set_var(vars::kHistRange, "Last 7 days");

  const std::string bar = tab + ".bar";
  t.call({"ttk::frame", bar});
  t.call({"pack", bar, "-fill", "x", "-pady", tk::Obj::list({0, 6})});
  // The buttons first: a long summary is cut at its end, it never pushes them away.
  t.call({"ttk::button", bar + ".refresh", "-text", "Refresh", "-command",
          commands_.add([this] { host_.reread_history(); })});
  t.call({"pack", bar + ".refresh", "-side", "right"});
  t.call({"ttk::button", bar + ".export", "-text", "Export CSV...", "-command",
          commands_.add([this] { export_history(s_); })});
  t.call({"pack", bar + ".export", "-side", "right", "-padx", tk::Obj::list({0, 6})});
  t.call({"ttk::label", bar + ".summary", "-textvariable", vars::kHistSummary, "-font",
          style::bold_font()});
  t.call({"pack", bar + ".summary", "-side", "left"});

  const std::string show = tab + ".show";
  t.call({"ttk::frame", show});
  t.call({"pack", show, "-fill", "x", "-pady", tk::Obj::list({0, 6})});
  t.call({"ttk::label", show + ".label", "-text", "Show:"});
  t.call({"pack", show + ".label", "-side", "left"});
  std::vector<std::string> labels;
  for (const auto& r : kRanges) labels.push_back(r.label);
  t.call({"ttk::combobox", show + ".range", "-textvariable", vars::kHistRange, "-state", "readonly",
          "-width", 16, "-values", tk::Obj::list(labels)});
  t.call({"pack", show + ".range", "-side", "left", "-padx", tk::Obj::list({6, 0})});
  t.call({"bind", show + ".range", "<<ComboboxSelected>>",
          commands_.add([this] { host_.reread_history(); })});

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
  // The daily frame fills only across, while this frame expands both ways, so any extra height
  // goes to the signal list.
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

  // Drawn from the history once the window is up (the main window starts the read).
}

// Reads the range label from its Tk variable and returns the local date days_back before the
// desktop clock; for example "Last 30 days" gives 29 days back, and any unknown label falls back
// to 6.
std::string HistoryTab::cutoff() const {
  const std::string choice = s_.var(vars::kHistRange);
  int days = 6;
  for (const auto& r : kRanges) {
    if (choice == r.label) days = r.days_back;
  }
  return local_date_days_back(s_.desktop.now(), days);
}

void export_history(TabServices& services) {
  const std::vector<HistoryRow> rows = history_read(services.paths.history_path);
  // With no rows, an info box is shown instead of saving anything.
  if (rows.empty()) {
    services.desktop.info(".", std::string(kAppName), "No history to export yet.");
    return;
  }
  save_csv_export(services, "quorvane_history.csv", history_export_text(rows), rows.size());
}

}  // namespace qv
