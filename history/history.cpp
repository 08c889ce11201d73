#include "history/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "app/atomic_file.h"
#include "app/text.h"
#include "history/csv.h"
#include "parser/number_format.h"

namespace qv {

struct HistoryTable {
  std::vector<std::string> header;
  std::string chars;                      // every field of every row, back to back
  std::vector<std::uint32_t> field_ends;  // where each field ends in `chars`

  std::string_view field(size_t i) const {
    const size_t begin = i == 0 ? 0 : field_ends[i - 1];
    return std::string_view(chars).substr(begin, field_ends[i] - begin);
  }
};

namespace {

// Serialises appends and the pruning they trigger, across every caller in the process.
std::mutex history_mutex;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  if (const auto size = std::filesystem::file_size(path, ec); !ec) text.reserve(size);
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    text.append(buf, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  // A spreadsheet that saved the file may have put a byte-order mark in front of the header;
  // left there it would hide the "date" column and pruning would drop every row.
  if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return text;
}

// Rows of a whole file, which becomes the table's buffer: fields are unescaped in place (a
// field never grows when its quotes go), so the text is not copied field by field.
std::vector<HistoryRow> rows_of(std::string text) {
  std::vector<HistoryRow> rows;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return rows;  // not a history file
  auto table = std::make_shared<HistoryTable>();
  table->chars = std::move(text);
  const std::string_view source = table->chars;
  const size_t separators = static_cast<size_t>(std::count(source.begin(), source.end(), ',') +
                                                std::count(source.begin(), source.end(), '\n'));

  struct Collector : CsvSink {
    explicit Collector(HistoryTable& t) : table(t) {}
    void append(std::string_view piece) override {
      // The piece never starts before `written`: every earlier byte was consumed already.
      std::memmove(table.chars.data() + written, piece.data(), piece.size());
      written += piece.size();
    }
    void end_field() override { table.field_ends.push_back(static_cast<std::uint32_t>(written)); }
    void end_row() override {
      row_widths.push_back(table.field_ends.size() - fields_before);
      fields_before = table.field_ends.size();
    }
    HistoryTable& table;
    std::vector<size_t> row_widths;  // fields in each row
    size_t written = 0;
    size_t fields_before = 0;
  } c(*table);
  table->field_ends.reserve(separators + 1);
  csv_scan(source, c);
  if (c.row_widths.empty()) return rows;

  size_t first = c.row_widths[0];
  for (size_t f = 0; f < first; ++f) table->header.emplace_back(table->field(f));
  rows.reserve(c.row_widths.size() - 1);
  for (size_t r = 1; r < c.row_widths.size(); ++r) {
    rows.emplace_back(table, first, c.row_widths[r]);
    first += c.row_widths[r];
  }
  return rows;
}

std::string header_text() {
  std::string out;
  csv_append_row(out, kHistoryFields);
  return out;
}

bool is_history_field(std::string_view name) {
  return std::find(kHistoryFields.begin(), kHistoryFields.end(), name) != kHistoryFields.end();
}

// Whether the file's last byte ends a line; a file cut short by a crash would otherwise glue
// the next row onto its broken last line.
bool ends_with_line_break(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return true;
  const auto size = in.tellg();
  if (size <= 0) return true;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  in.get(last);
  return last == '\n' || last == '\r';
}

}  // namespace

LocalDateTime local_now() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return local_reading(static_cast<double>(micros) / 1e6);
}

LocalDateTime local_reading(double unix_seconds) {
  const double whole = std::floor(unix_seconds);
  const auto t = static_cast<std::time_t>(whole);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  LocalDateTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.microsecond = std::clamp(static_cast<int>((unix_seconds - whole) * 1e6), 0, 999'999);
  return out;
}

std::string local_date_text(const LocalDateTime& t) {
  return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
}

std::string local_time_text(const LocalDateTime& t) {
  return fmt::format("{:02d}:{:02d}:{:02d}", t.hour, t.minute, t.second);
}

std::optional<std::string_view> HistoryRow::find(std::string_view column) const {
  for (size_t i = std::min(table_->header.size(), count_); i-- > 0;) {
    if (table_->header[i] == column) return table_->field(first_ + i);
  }
  return std::nullopt;
}

std::string HistoryRow::get(std::string_view column) const {
  return std::string(find(column).value_or(""));
}

std::string_view HistoryRow::at(size_t i) const { return table_->field(first_ + i); }

size_t HistoryRow::extra_count() const {
  return count_ > table_->header.size() ? count_ - table_->header.size() : 0;
}

const std::vector<std::string>& HistoryRow::header() const { return table_->header; }

std::string history_row_text(std::string_view provider, const Signal& sig,
                             const LocalDateTime& now) {
  const std::array<std::string, 14> fields = {local_date_text(now),
                                              local_time_text(now),
                                              sig.uid ? fmt::format("{}", *sig.uid) : std::string(),
                                              std::string(provider),
                                              sig.symbol,
                                              std::string(sig.dir_text()),
                                              real_text(sig.entry_lo),
                                              real_text(sig.entry_hi),
                                              real_text(sig.sl),
                                              real_text(sig.tps[0]),
                                              real_text(sig.tps[1]),
                                              real_text(sig.tps[2]),
                                              real_text(sig.tps[3]),
                                              real_text(sig.lots)};
  std::string out;
  csv_append_row(out, fields);
  return out;
}

namespace {

// REQUIRES: history_mutex held. One append of the whole text (the header first when the file is
// new or empty), taken back when it does not fit: a full disk leaves no cut-off row for the
// next append to glue onto.
void append_locked(const std::filesystem::path& path, std::string_view rows) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec) throw std::filesystem::filesystem_error("cannot look at the history", path, ec);
  // An empty file is one whose creation was cut short before its header got in.
  const bool is_new = !exists || std::filesystem::file_size(path, ec) == 0;
  if (ec) throw std::filesystem::filesystem_error("cannot look at the history", path, ec);
  if (is_new) {
    // Created whole, header and rows together, readable by the owner only.
    std::filesystem::path temp = path;
    temp += ".tmp";
    write_file_atomically(path, header_text() + std::string(rows), temp);
    return;
  }
  const std::string text =
      ends_with_line_break(path) ? std::string(rows) : "\r\n" + std::string(rows);
  append_to_file(path, text, AtomicWriteOptions{.sync = false});
}

std::optional<std::chrono::sys_days> date_of(std::string_view text) {
  using namespace std::chrono;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  const auto number = [&](size_t at, size_t len, auto& out) {
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
    return ec == std::errc() && end == text.data() + at + len;
  };
  if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return std::nullopt;
  const year_month_day date{year{y}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

// REQUIRES: history_mutex held. The file rewritten with `rows` (each row's kHistoryFields in
// order) after the header. Throws HistoryFormatError, before writing anything, for a row that
// holds columns kHistoryFields does not name: they cannot be written back.
void rewrite_locked(const std::filesystem::path& path, const std::vector<const HistoryRow*>& rows,
                    const std::map<const HistoryRow*, std::string>& replaced = {}) {
  std::string out = header_text();
  for (size_t i = 0; i < rows.size(); ++i) {
    const HistoryRow& row = *rows[i];
    if (auto it = replaced.find(&row); it != replaced.end()) {
      out += it->second;
      continue;
    }
    // Columns the header does not know cannot be written back; refuse the rewrite rather than
    // drop what someone added by hand. The file stays as it is.
    if (row.extra_count() > 0) {
      throw HistoryFormatError(
          fmt::format("history row {} has more fields than the header", i + 1));
    }
    for (const std::string& name : row.header()) {
      if (!is_history_field(name)) {
        throw HistoryFormatError(fmt::format("history column '{}' is not a history field", name));
      }
    }
    std::array<std::string_view, kHistoryFields.size()> fields;
    for (size_t f = 0; f < kHistoryFields.size(); ++f) {
      fields[f] = row.find(kHistoryFields[f]).value_or(std::string_view());
    }
    csv_append_row(out, fields);
  }
  std::filesystem::path temp = path;
  temp += ".tmp";
  write_file_atomically(path, out, temp);
}

// Whether `row` is the beginning of the row whose fields are `whole`, cut short.
bool cut_form_of(const HistoryRow& row, const std::vector<std::string>& whole) {
  const size_t n = row.size();
  if (n == 0 || n > whole.size() || row.extra_count() > 0) return false;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (row.at(i) != whole[i]) return false;
  }
  const std::string_view last = row.at(n - 1);
  return whole[n - 1].starts_with(last) && (n < whole.size() || last != whole[n - 1]);
}

bool same_fields(const HistoryRow& row, const std::vector<std::string>& whole) {
  if (row.size() != whole.size()) return false;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (row.at(i) != whole[i]) return false;
  }
  return true;
}

}  // namespace

void history_append_row(const std::filesystem::path& path, std::string_view row) {
  std::lock_guard guard(history_mutex);
  append_locked(path, row);
}

void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig,
                    const LocalDateTime& now, bool prune) {
  history_append_row(path, history_row_text(provider, sig, now));
  if (prune) history_prune(path, now);
}

HistoryPruned history_prune(const std::filesystem::path& path, const LocalDateTime& now) {
  using namespace std::chrono;
  const sys_days today = year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)},
                                        day{static_cast<unsigned>(now.day)}};
  std::lock_guard guard(history_mutex);
  std::optional<std::string> text = read_whole(path);
  if (!text) return {};
  const std::vector<HistoryRow> rows = rows_of(std::move(*text));

  // Each row's date, and the date of the nearest row before it that has one.
  std::vector<std::optional<sys_days>> dates(rows.size()), before(rows.size());
  std::vector<bool> drop(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) before[i] = dates[i - 1] ? dates[i - 1] : before[i - 1];
    const std::optional<std::string_view> text = rows[i].find("date");
    drop[i] = !text || text->empty();
    if (!drop[i]) dates[i] = date_of(*text);  // no date: kept, and it says nothing of time
  }
  // From the newest row back: the days the rows after each one show. A stretch without rows
  // counts as at most kHistoryGapDays; a row dated after the one that follows it (a clock
  // that ran ahead), or far before both its neighbours (one set back), shows no time at all.
  long shown = 0;
  sys_days later = today;
  for (size_t i = rows.size(); i-- > 0;) {
    if (!dates[i]) continue;
    const sys_days date = *dates[i];
    if (date <= later) {
      const long gap = (later - date).count();
      const bool dip =
          gap > kHistoryGapDays && before[i] && *before[i] > date + days{kHistoryGapDays};
      if (!dip) {
        shown += std::min<long>(gap, kHistoryGapDays);
        later = date;
      }
    }
    drop[i] = shown > kHistoryDays && (today - date).count() > kHistoryDays;
  }

  HistoryPruned pruned;
  std::vector<const HistoryRow*> kept;
  kept.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!drop[i]) {
      kept.push_back(&rows[i]);
      continue;
    }
    const std::string date = rows[i].get("date");
    if (pruned.rows++ == 0 || (!date.empty() && date < pruned.first_date)) pruned.first_date = date;
    if (date > pruned.last_date) pruned.last_date = date;
  }
  rewrite_locked(path, kept);
  return pruned;
}

HistoryRestored history_restore(const std::filesystem::path& path,
                                const std::vector<std::pair<std::int64_t, std::string>>& wanted) {
  HistoryRestored done;
  if (wanted.empty()) return done;
  std::lock_guard guard(history_mutex);
  std::optional<std::string> text = read_whole(path);
  const std::vector<HistoryRow> rows = text ? rows_of(std::move(*text)) : std::vector<HistoryRow>{};
  const bool standard_header =
      !rows.empty() && std::equal(rows[0].header().begin(), rows[0].header().end(),
                                  kHistoryFields.begin(), kHistoryFields.end());

  // The rows by number, and those short of the header's width (cut rows are among them).
  std::multimap<std::string_view, const HistoryRow*> by_uid;
  std::vector<const HistoryRow*> short_rows;
  for (const HistoryRow& row : rows) {
    if (const auto uid = row.find("uid")) by_uid.emplace(*uid, &row);
    if (row.size() < kHistoryFields.size()) short_rows.push_back(&row);
  }

  std::vector<std::pair<std::int64_t, std::string>> sorted = wanted;
  std::sort(sorted.begin(), sorted.end());
  std::map<const HistoryRow*, std::string> replaced;
  std::string appended;
  for (const auto& [uid, row_text] : sorted) {
    const std::vector<std::vector<std::string>> parsed = csv_parse(row_text);
    if (parsed.size() != 1) continue;  // not a row this program made
    const std::vector<std::string>& whole = parsed[0];
    const std::string number = std::to_string(uid);
    const HistoryRow* cut = nullptr;
    bool present = false;
    for (auto [it, end] = by_uid.equal_range(number); it != end && !present; ++it) {
      if (same_fields(*it->second, whole)) {
        present = true;
      } else if (!cut && !replaced.contains(it->second) && cut_form_of(*it->second, whole)) {
        cut = it->second;
      }
    }
    for (const HistoryRow* row : short_rows) {
      if (present || cut) break;
      if (!replaced.contains(row) && cut_form_of(*row, whole)) cut = row;
    }
    // A row of that number that is neither this one nor its beginning was put there by hand:
    // it stays, and no second row of the number joins it.
    if (!present && !cut && by_uid.contains(number)) present = true;
    if (present) continue;
    if (cut && standard_header) {
      replaced.emplace(cut, row_text);
      done.replaced.push_back(uid);
    } else {
      appended += row_text;
      done.appended.push_back(uid);
    }
  }
  if (!replaced.empty()) {
    std::vector<const HistoryRow*> all;
    for (const HistoryRow& row : rows) all.push_back(&row);
    try {
      rewrite_locked(path, all, replaced);
    } catch (const HistoryFormatError&) {
      // A file edited by hand cannot be rewritten: the whole rows go after the cut ones.
      std::string rows_first;
      for (const auto& [row, whole] : replaced) rows_first += whole;
      appended.insert(0, rows_first);
      done.appended.insert(done.appended.end(), done.replaced.begin(), done.replaced.end());
      std::sort(done.appended.begin(), done.appended.end());
      done.replaced.clear();
    }
  }
  if (!appended.empty()) append_locked(path, appended);
  return done;
}

std::optional<HistoryHighest> history_highest_uid(const std::vector<HistoryRow>& rows) {
  std::optional<HistoryHighest> highest;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::optional<std::string_view> text = rows[i].find("uid");
    if (!text) continue;
    const std::optional<std::int64_t> uid = parse_whole(*text);
    if (!uid || *uid < 1) continue;
    if (!highest || *uid > highest->uid) highest = HistoryHighest{*uid, i + 1};
  }
  return highest;
}

std::string history_export_text(const std::vector<HistoryRow>& rows) {
  std::string text;
  csv_append_row(text, kHistoryFields);
  std::array<std::string, kHistoryFields.size()> fields;
  for (const HistoryRow& row : rows) {
    for (size_t i = 0; i < kHistoryFields.size(); ++i) {
      fields[i] = spreadsheet_cell(row.find(kHistoryFields[i]).value_or(std::string_view()));
    }
    csv_append_row(text, fields);
  }
  return text;
}

std::vector<HistoryRow> history_read(const std::filesystem::path& path) {
  std::optional<std::string> text = read_whole(path);
  if (!text) return {};
  return rows_of(std::move(*text));
}

}  // namespace qv
