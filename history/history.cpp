#include "history/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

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
std::mutex _hist_lock;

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
  csv_append_row(out, HISTORY_FIELDS);
  return out;
}

bool is_history_field(std::string_view name) {
  return std::find(HISTORY_FIELDS.begin(), HISTORY_FIELDS.end(), name) != HISTORY_FIELDS.end();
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
                                              sig.dir,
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

void history_append_row(const std::filesystem::path& path, std::string_view row,
                        const LocalDateTime& now, bool prune) {
  std::lock_guard guard(_hist_lock);
  {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) return;
    // An empty file is one whose creation was cut short before its header got in.
    const bool is_new = !exists || std::filesystem::file_size(path, ec) == 0;
    if (ec) return;
    try {
      if (is_new) {
        // Created whole, header and row together, readable by the owner only.
        std::filesystem::path temp = path;
        temp += ".tmp";
        write_file_atomically(path, header_text() + std::string(row), temp);
      } else {
        // One append of the whole text, taken back when it does not fit: a full disk leaves
        // no cut-off row for the next append to glue onto.
        const std::string text =
            ends_with_line_break(path) ? std::string(row) : "\r\n" + std::string(row);
        append_to_file(path, text, AtomicWriteOptions{.sync = false});
      }
    } catch (const std::exception&) {
      return;
    }
  }
  if (prune) history_prune(path, now);
}

void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig,
                    const LocalDateTime& now, bool prune) {
  history_append_row(path, history_row_text(provider, sig, now), now, prune);
}

void history_append(const std::filesystem::path& path, std::string_view provider,
                    const Signal& sig) {
  thread_local std::minstd_rand draw(std::random_device{}());
  history_append(path, provider, sig, local_now(), draw() % HISTORY_PRUNE_ONE_IN == 0);
}

std::string history_last_uid(const std::filesystem::path& path) {
  // Read whole: a quoted field may hold line breaks, so the last row cannot be told from the
  // file's last line alone.
  const std::vector<HistoryRow> rows = history_read(path);
  return rows.empty() ? "" : rows.back().get("uid");
}

void history_prune(const std::filesystem::path& path, const LocalDateTime& now) {
  using namespace std::chrono;
  const sys_days today = year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)},
                                        day{static_cast<unsigned>(now.day)}};
  const year_month_day cut{today - days{HISTORY_DAYS}};
  const std::string cutoff =
      fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(cut.year()),
                  static_cast<unsigned>(cut.month()), static_cast<unsigned>(cut.day()));

  std::optional<std::string> text = read_whole(path);
  if (!text) return;
  const std::vector<HistoryRow> rows = rows_of(std::move(*text));

  std::string out = header_text();
  size_t number = 0;
  for (const HistoryRow& row : rows) {
    ++number;
    const std::optional<std::string_view> date = row.find("date");
    if (!date || date->empty() || *date < cutoff) continue;
    // Columns the header does not know cannot be written back; refuse the rewrite rather than
    // drop what someone added by hand. The file stays as it is.
    if (row.extra_count() > 0) {
      throw HistoryFormatError(
          fmt::format("history row {} has more fields than the header", number));
    }
    for (const std::string& name : row.header()) {
      if (!is_history_field(name)) {
        throw HistoryFormatError(fmt::format("history column '{}' is not a history field", name));
      }
    }
    std::array<std::string_view, HISTORY_FIELDS.size()> fields;
    for (size_t i = 0; i < HISTORY_FIELDS.size(); ++i) {
      fields[i] = row.find(HISTORY_FIELDS[i]).value_or(std::string_view());
    }
    csv_append_row(out, fields);
  }
  std::filesystem::path temp = path;
  temp += ".tmp";
  write_file_atomically(path, out, temp);
}

void history_prune(const std::filesystem::path& path) { history_prune(path, local_now()); }

std::string history_export_text(const std::vector<HistoryRow>& rows) {
  std::string text;
  csv_append_row(text, HISTORY_FIELDS);
  std::array<std::string, HISTORY_FIELDS.size()> fields;
  for (const HistoryRow& row : rows) {
    for (size_t i = 0; i < HISTORY_FIELDS.size(); ++i) {
      fields[i] = spreadsheet_cell(row.find(HISTORY_FIELDS[i]).value_or(std::string_view()));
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
