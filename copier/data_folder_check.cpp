/*
 * Runs in a fixed order: the highest number in the history file raises the state's next number,
 * then the state's notices are collected, then the history rows the state still holds unconfirmed
 * are written back. Raising comes before take_notices so that the notice it adds is part of this
 * report. A failure to save the raise or to repair the history becomes a warning and does not stop
 * the check.
 */
#include "copier/data_folder_check.h"

#include <fmt/format.h>

#include "app/environment.h"
#include "history/history.h"

namespace qv {
namespace {

// At most ten numbers are listed: {3, 5} gives "#3, #5", and twelve numbers give the first ten
// followed by " and 2 more".
std::string number_list(const std::vector<std::int64_t>& uids) {
  constexpr size_t kShown = 10;
  std::string out;
  for (size_t i = 0; i < uids.size() && i < kShown; ++i) {
    out += (i ? ", #" : "#") + std::to_string(uids[i]);
  }
  if (uids.size() > kShown) out += fmt::format(" and {} more", uids.size() - kShown);
  return out;
}

}  // namespace

DataFolderReport check_data_folder(State& state, const std::filesystem::path& history_path) {
  DataFolderReport report;
  const std::string history_name = path_to_utf8(history_path);
  if (const std::optional<HistoryHighest> highest =
          history_highest_uid(history_read(history_path))) {
    try {
      state.raise_above(highest->uid, fmt::format("row {} of {}", highest->row, history_name));
    } catch (const std::exception& e) {
      report.warnings.push_back(
          fmt::format("The raised signal number could not be saved ({}).", e.what()));
    }
  }
  // The state's notices go ahead of any warning that the raise step above added.
  std::vector<std::string> told = state.take_notices();
  report.warnings.insert(report.warnings.begin(), told.begin(), told.end());

  const std::vector<std::pair<std::int64_t, std::string>> rows = state.unconfirmed_notes();
  try {
    const HistoryRestored done = history_restore(history_path, rows);
    // Rows are confirmed only after the whole restore has succeeded. When it throws, none are
    // confirmed and all of them stay pending.
    for (const auto& [uid, row] : rows) state.confirm_note(uid);
    if (!done.appended.empty()) {
      report.notes.push_back(fmt::format("{} lacked the rows of {}: they were added.", history_name,
                                         number_list(done.appended)));
    }
    if (!done.replaced.empty()) {
      report.notes.push_back(
          fmt::format("{} held the rows of {} cut short: they were written whole.", history_name,
                      number_list(done.replaced)));
    }
  } catch (const std::exception& e) {
    // The rows stay in the state; the copier puts them in with the next row it writes.
    report.warnings.push_back(
        fmt::format("{} could not be repaired ({}); that is tried again with the next signal.",
                    history_name, e.what()));
  }
  return report;
}

}  // namespace qv
