// The history log: one CSV row per copied trade signal in history.csv, the last HISTORY_DAYS
// days kept by a pruning rewrite that runs on about one append in twenty. Appends (and the
// pruning they trigger) are serialised by one process-wide lock; readers take no lock and see
// the old or the new file whole, because pruning replaces the file in one rename.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"
#include "parser/signal.h"

namespace qv {

// A local wall-clock reading: the time seam of the history.
struct LocalDateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};
LocalDateTime local_now();
// The local wall-clock reading of a Unix time; the fraction gives the microseconds.
LocalDateTime local_reading(double unix_seconds);
std::string local_date_text(const LocalDateTime& t);  // "%Y-%m-%d"
std::string local_time_text(const LocalDateTime& t);  // "%H:%M:%S"

// The text of a whole history file once read: every field of every row in one buffer.
struct HistoryTable;

// One row read back: its fields by the header's column names. A short row has no value for
// its missing columns; a long row keeps its surplus fields past the header's end. Rows share
// the table they came from and stay valid on their own.
class HistoryRow {
 public:
  HistoryRow(std::shared_ptr<const HistoryTable> table, size_t first, size_t count)
      : table_(std::move(table)), first_(first), count_(count) {}

  // The field under `column` (the last one when the header repeats a name), or nothing.
  std::optional<std::string_view> find(std::string_view column) const;
  // The same as text, "" when missing.
  std::string get(std::string_view column) const;
  // The fields in file order, header or not.
  size_t size() const { return count_; }
  std::string_view at(size_t i) const;
  // Fields past the header's end.
  size_t extra_count() const;
  const std::vector<std::string>& header() const;

 private:
  std::shared_ptr<const HistoryTable> table_;
  size_t first_, count_;
};

// Thrown by the pruning rewrite when a row it keeps holds columns HISTORY_FIELDS does not
// name (a file edited by hand); the history file is then left exactly as it was.
class HistoryFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CSV line of a trade signal appended at `now` (header order, "\r\n" at the end).
std::string history_row_text(std::string_view provider, const Signal& sig,
                             const LocalDateTime& now);

// Appends the row of `sig` (its `uid` in the uid column, empty when unset). A new (or empty)
// file is created whole with the header first, readable by its owner only; a row that cannot
// be written whole is not written at all (the file ends as it was). A failure to append is
// swallowed (the row is lost). When `prune`, prunes the file under the same lock afterwards;
// the caller draws that about one append in twenty (HISTORY_PRUNE_ONE_IN). Pruning errors
// propagate (std::system_error, HistoryFormatError).
void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig,
                    const LocalDateTime& now, bool prune = false);
// The same with the current local time and its own draw for pruning.
void history_append(const std::filesystem::path& path, std::string_view provider,
                    const Signal& sig);
// The same for a row already made by history_row_text.
void history_append_row(const std::filesystem::path& path, std::string_view row,
                        const LocalDateTime& now, bool prune);

// About one append in this many prunes the file.
inline constexpr unsigned HISTORY_PRUNE_ONE_IN = 20;

// The uid column of the file's last row, "" when the file has no row or cannot be read.
std::string history_last_uid(const std::filesystem::path& path);

// Rewrites the file without rows dated before `now` minus HISTORY_DAYS days (compared as
// text; rows without a date go too), through a ".tmp" file renamed over it. A file that
// cannot be read is left alone. REQUIRES: called from history_append, which holds the lock.
void history_prune(const std::filesystem::path& path, const LocalDateTime& now);
void history_prune(const std::filesystem::path& path);

// The export of `rows` for spreadsheets: the header, then every row's HISTORY_FIELDS in order,
// in the file's dialect, each cell guarded against being run as a formula (spreadsheet_cell,
// history/csv.h). Pure.
std::string history_export_text(const std::vector<HistoryRow>& rows);

// Every row in file order, keyed by the header row; empty when the file cannot be read.
std::vector<HistoryRow> history_read(const std::filesystem::path& path);

}  // namespace qv
