#include "history/history.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/atomic_file.h"
#include "history/csv.h"
#include "parser/number_format.h"

namespace qv {
namespace {

// Serialises appends and the pruning they trigger, across every caller in the process.
std::mutex _hist_lock;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // A spreadsheet that saved the file may have put a byte-order mark in front of the header;
  // left there it would hide the "date" column and pruning would drop every row.
  if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return text;
}

std::vector<HistoryRow> rows_of(std::string_view text) {
  auto records = csv_parse(text);
  std::vector<HistoryRow> rows;
  if (records.empty()) return rows;
  auto header = std::make_shared<const std::vector<std::string>>(std::move(records.front()));
  rows.reserve(records.size() - 1);
  for (size_t i = 1; i < records.size(); ++i) rows.push_back({header, std::move(records[i])});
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
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  LocalDateTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.microsecond = static_cast<int>(((micros % 1000000) + 1000000) % 1000000);
  return out;
}

std::string local_date_text(const LocalDateTime& t) {
  return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
}

std::string local_time_text(const LocalDateTime& t) {
  return fmt::format("{:02d}:{:02d}:{:02d}", t.hour, t.minute, t.second);
}

const std::string* HistoryRow::find(std::string_view column) const {
  if (!header) return nullptr;
  for (size_t i = std::min(header->size(), values.size()); i-- > 0;) {
    if ((*header)[i] == column) return &values[i];
  }
  return nullptr;
}

std::string HistoryRow::get(std::string_view column) const {
  const std::string* v = find(column);
  return v ? *v : std::string();
}

size_t HistoryRow::extra_count() const {
  const size_t width = header ? header->size() : 0;
  return values.size() > width ? values.size() - width : 0;
}

std::string history_row_text(std::string_view provider, const Signal& sig, const LocalDateTime& now) {
  const std::array<std::string, 14> fields = {
      local_date_text(now),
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

void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig,
                    const LocalDateTime& now) {
  const std::string row = history_row_text(provider, sig, now);
  std::lock_guard guard(_hist_lock);
  {
    std::error_code ec;
    const bool is_new = !std::filesystem::exists(path, ec);
    if (ec) return;
    std::string text;
    if (is_new) {
      text = header_text();
    } else if (!ends_with_line_break(path)) {
      text = "\r\n";
    }
    text += row;
    // One write of the whole text, so a crash leaves the row whole or absent.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return;
  }
  if (now.microsecond % 20 == 0) history_prune(path, now);
}

void history_append(const std::filesystem::path& path, std::string_view provider, const Signal& sig) {
  history_append(path, provider, sig, local_now());
}

void history_prune(const std::filesystem::path& path, const LocalDateTime& now) {
  using namespace std::chrono;
  const sys_days today = year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)},
                                        day{static_cast<unsigned>(now.day)}};
  const year_month_day cut{today - days{HISTORY_DAYS}};
  const std::string cutoff = fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(cut.year()),
                                         static_cast<unsigned>(cut.month()), static_cast<unsigned>(cut.day()));

  const std::optional<std::string> text = read_whole(path);
  if (!text) return;
  const std::vector<HistoryRow> rows = rows_of(*text);

  std::string out = header_text();
  size_t number = 0;
  for (const HistoryRow& row : rows) {
    ++number;
    const std::string* date = row.find("date");
    if (!date || date->empty() || *date < cutoff) continue;
    // Columns the header does not know cannot be written back; refuse the rewrite rather than
    // drop what someone added by hand. The file stays as it is.
    if (row.extra_count() > 0) {
      throw HistoryFormatError(fmt::format("history row {} has more fields than the header", number));
    }
    for (const std::string& name : *row.header) {
      if (!is_history_field(name)) {
        throw HistoryFormatError(fmt::format("history column '{}' is not a history field", name));
      }
    }
    std::array<std::string_view, HISTORY_FIELDS.size()> fields;
    for (size_t i = 0; i < HISTORY_FIELDS.size(); ++i) {
      const std::string* v = row.find(HISTORY_FIELDS[i]);
      fields[i] = v ? std::string_view(*v) : std::string_view();
    }
    csv_append_row(out, fields);
  }
  std::filesystem::path temp = path;
  temp += ".tmp";
  write_file_atomically(path, out, temp);
}

void history_prune(const std::filesystem::path& path) { history_prune(path, local_now()); }

std::vector<HistoryRow> history_read(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_whole(path);
  if (!text) return {};
  return rows_of(*text);
}

}  // namespace qv
