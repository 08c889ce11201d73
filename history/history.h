// The history log: one CSV row per copied signal in history.csv (a management command with its
// action in the dir column), the last kHistoryDays days kept by a pruning rewrite that runs on
// about one append in twenty. Appends, pruning and repairs are serialised by one process-wide
// lock; readers take no lock and see the old or the new file whole, because every rewrite
// replaces the file in one rename.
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

// Thrown by the pruning rewrite when a row it keeps holds columns kHistoryFields does not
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
// be written whole is not written at all (the file ends as it was) and the failure throws
// std::system_error. When `prune`, prunes the file afterwards (its errors propagate too).
void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig,
                    const LocalDateTime& now, bool prune = false);
// The same for a row already made by history_row_text.
void history_append_row(const std::filesystem::path& path, std::string_view row);

// About one append in this many prunes the file.
inline constexpr unsigned kHistoryPruneOneIn = 20;

// What a pruning removed: how many rows, and the dates of the oldest and the newest of them.
struct HistoryPruned {
  size_t rows = 0;
  std::string first_date, last_date;
};

// Longest stretch between two rows that counts as time gone by when pruning (a weekend). Rows
// are appended as time goes, so a longer stretch is a pause, or a clock or a date that jumped:
// either way it must not make rows look older than the history shows them to be. A jump can
// then bring a row's end forward by this many days at most.
inline constexpr int kHistoryGapDays = 3;

// Rewrites the file without the rows older than kHistoryDays days, through a ".tmp" file
// renamed over it. A row is old when the local date of `now` lies more than kHistoryDays days
// after its date, and also the rows after it, in file order, span that many days with no
// stretch counted longer than kHistoryGapDays: a clock set a year ahead, or one row dated far
// in the future, never empties the history. Rows without a date go too; rows whose date is no
// date stay. A file that cannot be read is left alone, and so is one with no row to drop.
// Takes the history's lock. Throws std::system_error when the rewrite fails and
// HistoryFormatError when a row it would keep holds columns it cannot write back; the file is
// then as it was.
HistoryPruned history_prune(const std::filesystem::path& path, const LocalDateTime& now);

// What history_restore did.
struct HistoryRestored {
  std::vector<std::int64_t> appended;  // numbers whose rows were missing
  std::vector<std::int64_t> replaced;  // numbers whose rows were cut short
};

// Puts back the rows of signals the file should hold: `rows` are (number, whole row as
// history_row_text made it). A number whose row the file holds whole is left alone; a row the
// file holds cut short (fewer fields than the header, the last one a beginning of the whole
// row's) is replaced by its whole form in place; any other is appended, in number order.
// Throws std::system_error when writing fails (the file is then as it was).
HistoryRestored history_restore(const std::filesystem::path& path,
                                const std::vector<std::pair<std::int64_t, std::string>>& rows);

// The highest number in the uid column and its row (1 for the first row after the header);
// nothing when the file has no row with a number.
struct HistoryHighest {
  std::int64_t uid = 0;
  size_t row = 0;
};
std::optional<HistoryHighest> history_highest_uid(const std::vector<HistoryRow>& rows);

// The export of `rows` for spreadsheets: the header, then every row's kHistoryFields in order,
// in the file's dialect, each cell guarded against being run as a formula (spreadsheet_cell,
// history/csv.h). Pure.
std::string history_export_text(const std::vector<HistoryRow>& rows);

// Every row in file order, keyed by the header row; empty when the file cannot be read.
std::vector<HistoryRow> history_read(const std::filesystem::path& path);

}  // namespace qv
