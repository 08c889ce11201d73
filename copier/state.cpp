#include "copier/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/constants.h"
#include "app/environment.h"
#include "app/json_store.h"
#include "app/keep_aside.h"
#include "app/text.h"
#include "history/history.h"

namespace qv {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
// Copies kept for the duplicate check, whatever their dates: a flood of distinct messages
// within the window must not make the state file grow without end.
constexpr size_t kRecentMax = 1000;

// A signal number as JSON may hold it: any finite number, or text holding one ("57", "057",
// "57.5"), read as its integer part when that is positive. Anything else counts as damaged.
std::optional<std::int64_t> positive_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u >= 1 && u <= static_cast<std::uint64_t>(kLargest)) {
      return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= 1 ? std::optional(i) : std::nullopt;
  }
  double d = 0;
  if (v.is_number_float()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::optional<double> read = parse_real(v.get_ref<const std::string&>());
    if (!read) return std::nullopt;
    d = *read;
  } else {
    return std::nullopt;
  }
  // 2^63 and beyond do not fit; a NaN fails both comparisons.
  if (!(d >= 1 && d < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The next number a used number implies.
std::int64_t after(std::int64_t uid) { return uid < kLargest ? uid + 1 : kLargest; }

// Printable ASCII without quote or backslash: JSON writes it unchanged.
bool is_plain_key(const std::string& key) {
  for (char c : key) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

std::filesystem::path journal_beside(const std::filesystem::path& state_path) {
  std::filesystem::path j = state_path;
  j.replace_extension(".journal");
  return j;
}

// The journal line of a record: a JSON array, ["key", uid], ["key", uid, "note"] or, for a
// copy the duplicate check remembers, ["key", uid, "note", ["fingerprint", date]]; then "\n".
std::string journal_line(std::string_view key, std::int64_t uid, std::string_view note,
                         const std::optional<State::RecentCopy>& recent) {
  Json line = Json::array({std::string(key), uid});
  if (!note.empty() || recent) line.push_back(std::string(note));
  if (recent) line.push_back(Json::array({recent->fingerprint, recent->date}));
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

struct JournalLine {
  State::Record record;
  std::optional<State::RecentCopy> recent;
};

std::optional<double> finite_number(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

std::optional<JournalLine> parse_journal_line(std::string_view text) {
  const Json line = Json::parse(text, nullptr, false);
  if (!line.is_array() || line.size() < 2 || line.size() > 4 || !line[0].is_string())
    return std::nullopt;
  JournalLine out;
  out.record.key = line[0].get<std::string>();
  if (line[1] != 0) {
    const std::optional<std::int64_t> uid = positive_integer(line[1]);
    if (!uid) return std::nullopt;
    out.record.uid = *uid;
  }
  if (line.size() >= 3) {
    if (!line[2].is_string()) return std::nullopt;
    out.record.note = line[2].get<std::string>();
  }
  if (line.size() == 4) {
    const Json& r = line[3];
    if (!r.is_array() || r.size() != 2 || !r[0].is_string()) return std::nullopt;
    const std::optional<double> date = finite_number(r[1]);
    if (!date) return std::nullopt;
    out.recent = State::RecentCopy{r[0].get<std::string>(), *date, out.record.uid};
  }
  return out;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What can be read of a state.json that is not whole JSON (cut short, overwritten in part):
// "next_uid" and the entries of "seen" up to the damage. A number at the very end of a cut
// file may itself be cut (1234 read as 12) and is not taken.
class Salvage : public nlohmann::json_sax<Json> {
 public:
  explicit Salvage(std::string_view text) : text_(text) {}

  std::optional<Json> next_uid;
  std::vector<std::pair<std::string, Json>> entries;

  bool null() override { return scalar(nullptr, false); }
  bool boolean(bool v) override { return scalar(v, false); }
  bool number_integer(number_integer_t v) override { return scalar(v, true); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v, true); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v, true); }
  bool string(string_t& v) override { return scalar(v, false); }
  bool binary(binary_t&) override { return scalar(nullptr, false); }
  bool start_object(std::size_t) override {
    if (depth_ == 1 && key_ == "seen") in_seen_ = true;
    return open();
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    if (depth_ == 2 && in_seen_) entry_key_ = k;
    last_ = Last::kOther;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    const bool cut_in_a_number =
        !text_.empty() && std::string_view("0123456789.eE+-").find(text_.back()) != kNpos;
    if (cut_in_a_number && last_ == Last::kNextUid) next_uid.reset();
    if (cut_in_a_number && last_ == Last::kEntry) entries.back().second = 0;
    return false;
  }

 private:
  enum class Last { kOther, kNextUid, kEntry };
  static constexpr size_t kNpos = std::string_view::npos;

  bool scalar(Json value, bool number) {
    last_ = Last::kOther;
    if (depth_ == 1 && key_ == "next_uid") {
      next_uid = std::move(value);
      if (number) last_ = Last::kNextUid;
    } else if (depth_ == 2 && in_seen_) {
      entries.emplace_back(entry_key_, std::move(value));
      if (number) last_ = Last::kEntry;
    }
    return true;
  }
  bool open() {
    // A nested value of a "seen" entry counts as its entry, without a number.
    if (depth_ == 2 && in_seen_) entries.emplace_back(entry_key_, nullptr);
    last_ = Last::kOther;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ <= 1) in_seen_ = false;
    last_ = Last::kOther;
    return true;
  }

  std::string_view text_;
  int depth_ = 0;
  std::string key_, entry_key_;
  bool in_seen_ = false;
  Last last_ = Last::kOther;
};

// The moment a damaged file is kept aside, as the window stamps config.json's.
std::string local_stamp_now() {
  const LocalDateTime now = local_now();
  std::string stamp = local_date_text(now) + "-" + local_time_text(now);
  std::erase(stamp, ':');
  return stamp;
}

// `text` (a JSON dump indented by two spaces) one level deeper, as a member's value. JSON
// text holds no raw line breaks inside strings, so every one is the dump's own.
std::string nested(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

constexpr std::string_view kNumberAdvice =
    "A number that high comes from a damaged or edited file: close Quorvane, correct or remove "
    "that number there, and start Quorvane again.";

}  // namespace

std::string message_key(std::int64_t chat, std::int64_t message_id) {
  return std::to_string(chat) + ":" + std::to_string(message_id);
}

State::State(std::filesystem::path p, AtomicWriteOptions o, std::string stamp)
    : path_(std::move(p)),
      journal_path_(journal_beside(path_)),
      options_(o),
      keep_stamp_(stamp.empty() ? local_stamp_now() : std::move(stamp)) {
  Highest highest;
  load_state_file(highest);
  evict();
  const JournalDamage journal_damage = load_journal(highest);
  // Numbers must never repeat: a damaged or too small "next_uid" resumes after the highest
  // number recorded (1 on an empty store), counting the records that a later one for the same
  // key replaced or that left the store since. When that is the largest integer, none is left.
  if (next_uid_ < highest.next) {
    next_uid_ = highest.next;
    floor_ = highest;
  }
  if (journal_damage.lines > 0) {
    std::string told =
        fmt::format("The journal {} has {} line(s) that cannot be read (the first is line {}). ",
                    path_to_utf8(journal_path_), journal_damage.lines, journal_damage.first_line);
    try {
      // Everything readable goes into state.json before the journal goes aside.
      const std::filesystem::path kept = compact(/*keep_journal_aside=*/true);
      told += fmt::format("Its other lines were saved in {}, and it was kept unchanged as {}.",
                          path_to_utf8(path_), path_to_utf8(kept));
    } catch (const std::exception& e) {
      told += fmt::format(
          "Its other lines were read; it stays as it is until it can be saved ({}).", e.what());
    }
    notices_.push_back(std::move(told));
  }
  for (std::string& told : notices_)
    told += fmt::format(" Signal numbers go on from #{}.", next_uid_);
  warn_if_near_end();
}

State::~State() {
  std::lock_guard guard(lock_);
  if (journal_lines_ == 0) return;
  try {
    compact();
  } catch (...) {
    // The journal stays and is read at the next start.
  }
}

void State::load_state_file(Highest& highest) {
  const std::string name = path_to_utf8(path_);
  const auto take_next = [&](const Json& value) {
    if (const std::optional<std::int64_t> n = positive_integer(value)) {
      next_uid_ = *n;
      floor_ = {*n, fmt::format("{} holds #{} as the next number", name, *n)};
    }
  };
  const auto take_entry = [&](std::string key, const Json& value) {
    const std::int64_t uid = positive_integer(value).value_or(0);
    set_seen(std::move(key), uid);
    if (after(uid) > highest.next) {
      highest = {after(uid), fmt::format("an entry of {} holds #{}", name, uid)};
    }
  };

  const JsonFile file = read_json_file(path_, Json::object());
  if (file.state == JsonFileState::kMissing) return;
  if (file.state == JsonFileState::kRead) {
    const Json& data = file.value;
    if (auto it = data.find("next_uid"); it != data.end()) take_next(*it);
    if (auto it = data.find("seen"); it != data.end() && it->is_object()) {
      for (const auto& [key, value] : it->items()) take_entry(key, value);
    }
    if (auto it = data.find("recent"); it != data.end() && it->is_array()) {
      for (const Json& r : *it) {
        if (!r.is_array() || r.size() != 3 || !r[0].is_string()) continue;
        const std::optional<double> date = finite_number(r[1]);
        if (date) add_recent({r[0].get<std::string>(), *date, positive_integer(r[2]).value_or(0)});
      }
    }
    if (auto it = data.find("history_pending"); it != data.end() && it->is_array()) {
      for (const Json& r : *it) {
        if (!r.is_array() || r.size() != 2 || !r[1].is_string()) continue;
        if (const std::optional<std::int64_t> uid = positive_integer(r[0])) {
          add_pending(*uid, r[1].get<std::string>());
          if (after(*uid) > highest.next) {
            highest = {after(*uid), fmt::format("a history row kept in {} holds #{}", name, *uid)};
          }
        }
      }
    }
    return;
  }

  // Damaged: take what can be read, then keep the file for the user before anything could
  // write over it.
  size_t read_entries = 0;
  if (const std::optional<std::string> text = read_text(path_)) {
    Salvage salvage(*text);
    Json::sax_parse(*text, &salvage, Json::input_format_t::json, /*strict=*/true);
    if (salvage.next_uid) take_next(*salvage.next_uid);
    read_entries = salvage.entries.size();
    for (auto& [key, value] : salvage.entries) take_entry(std::move(key), value);
  }
  const KeptAside kept = keep_aside(path_, keep_stamp_);
  const std::string read_part =
      read_entries == 0
          ? std::string("nothing could be read from it")
          : fmt::format("the {} processed message(s) read from it are remembered", read_entries);
  notices_.push_back(
      kept.kept_as.empty()
          ? fmt::format("The state file {} could not be read whole, nor be kept aside ({}); {}.",
                        name, kept.error, read_part)
          : fmt::format("The state file {} could not be read whole. It was kept unchanged as {}; "
                        "{}.",
                        name, path_to_utf8(kept.kept_as), read_part));
}

State::JournalDamage State::load_journal(Highest& highest) {
  const std::optional<std::string> text = read_text(journal_path_);
  if (!text) return {};
  const std::string name = path_to_utf8(journal_path_);
  size_t at = 0, line_no = 0, damaged = 0, first_damaged = 0;
  for (size_t end; (end = text->find('\n', at)) != std::string::npos; at = end + 1) {
    ++line_no;
    ++journal_lines_;
    std::optional<JournalLine> line =
        parse_journal_line(std::string_view(*text).substr(at, end - at));
    if (!line) {
      // The lines around it still count; the file goes aside once they are saved.
      if (damaged++ == 0) first_damaged = line_no;
      continue;
    }
    Record& r = line->record;
    if (after(r.uid) > highest.next) {
      highest = {after(r.uid), fmt::format("line {} of {} holds #{}", line_no, name, r.uid)};
    }
    if (r.uid > 0 && !r.note.empty()) add_pending(r.uid, r.note);
    if (line->recent) add_recent(std::move(*line->recent));
    set_seen(std::move(r.key), r.uid);
    evict();
  }
  // A last line without its line break is a record whose write was cut short: it never took
  // effect. Cut it off, so the next record starts a line of its own.
  if (at < text->size()) {
    std::error_code ec;
    std::filesystem::resize_file(journal_path_, at, ec);
  }
  return {damaged, first_damaged};
}

void State::set_seen(std::string key, std::int64_t uid) {
  if (auto it = seen_index_.find(key); it != seen_index_.end()) {
    it->second->second = uid;
    return;
  }
  seen_.emplace_back(std::move(key), uid);
  auto node = std::prev(seen_.end());
  seen_index_.emplace(std::string_view(node->first), node);
}

void State::evict() {
  while (seen_.size() > kSeenLimit) {
    seen_index_.erase(seen_.front().first);
    seen_.pop_front();
  }
}

void State::add_recent(RecentCopy copy) {
  recent_.push_back(std::move(copy));
  double newest = recent_.back().date;
  for (const RecentCopy& r : recent_) newest = std::max(newest, r.date);
  while (recent_.size() > kRecentMax ||
         (!recent_.empty() && recent_.front().date < newest - kDuplicateWindowSec)) {
    recent_.pop_front();
  }
}

void State::add_pending(std::int64_t uid, std::string note) {
  pending_[uid] = std::move(note);
  while (pending_.size() > kSeenLimit) pending_.erase(pending_.begin());
}

void State::warn_if_near_end() {
  if (near_end_told_ || kLargest - next_uid_ >= kNumbersLeftWarning) return;
  near_end_told_ = true;
  const std::string where =
      floor_.source.empty() ? fmt::format("the next number is #{}", next_uid_) : floor_.source;
  notices_.push_back(fmt::format("Signal numbers are nearly used up: {}, so only {} are left. {}",
                                 where, kLargest - next_uid_, kNumberAdvice));
}

bool State::is_seen(std::string_view key) {
  std::lock_guard guard(lock_);
  return seen_index_.contains(key);
}

std::int64_t State::next_number() {
  std::lock_guard guard(lock_);
  return next_number_locked();
}

std::int64_t State::next_number_locked() const {
  if (next_uid_ == kLargest) {
    const std::string where = floor_.source.empty()
                                  ? fmt::format("#{} was the last number", next_uid_ - 1)
                                  : floor_.source;
    throw std::overflow_error(fmt::format(
        "Signal numbers are used up: {}, and no signal file can carry a number past it. {}", where,
        kNumberAdvice));
  }
  return next_uid_;
}

void State::record(std::string_view key, std::int64_t uid, std::string_view note,
                   const std::optional<RecentCopy>& copy) {
  std::lock_guard guard(lock_);
  record_locked(key, uid, note, copy);
}

void State::append_line(std::string_view key, std::int64_t uid, std::string_view note,
                        const std::optional<RecentCopy>& copy) {
  if (journal_lines_ >= kJournalLimit) compact();
  append_to_file(journal_path_, journal_line(key, uid, note, copy), options_);
  ++journal_lines_;
}

void State::record_locked(std::string_view key, std::int64_t uid, std::string_view note,
                          const std::optional<RecentCopy>& copy) {
  if (uid != 0 && (uid != next_uid_ || uid == kLargest))
    throw std::logic_error(
        fmt::format("signal number {} is not the next one ({})", uid, next_uid_));
  append_line(key, uid, note, copy);
  set_seen(std::string(key), uid);
  evict();
  if (uid != 0) next_uid_ = uid + 1;
  if (uid != 0 && !note.empty()) add_pending(uid, std::string(note));
  if (copy) add_recent(*copy);
}

std::int64_t State::mark(std::string_view key, bool assign_uid) {
  std::lock_guard guard(lock_);
  const std::int64_t uid = assign_uid ? next_number_locked() : 0;
  record_locked(key, uid, {}, std::nullopt);
  return uid;
}

bool State::remember(std::string_view key, std::int64_t uid) {
  std::lock_guard guard(lock_);
  if (uid <= 0 || seen_index_.contains(key)) return false;
  append_line(key, uid, {}, std::nullopt);
  set_seen(std::string(key), uid);
  evict();
  if (uid >= next_uid_) next_uid_ = after(uid);
  return true;
}

bool State::raise_above(std::int64_t uid, std::string source) {
  std::lock_guard guard(lock_);
  if (uid < next_uid_) return false;
  next_uid_ = after(uid);
  floor_ = {next_uid_, fmt::format("{} holds #{}", source, uid)};
  notices_.push_back(fmt::format(
      "{} holds signal #{}, a number the saved state did not know (state.json may be an older "
      "copy, or its journal was lost). Signal numbers go on from #{}.",
      source, uid, next_uid_));
  warn_if_near_end();
  compact();
  return true;
}

bool State::holds_number(std::int64_t uid) {
  std::lock_guard guard(lock_);
  if (uid <= 0) return false;
  return std::any_of(seen_.begin(), seen_.end(), [uid](const auto& e) { return e.second == uid; });
}

std::vector<std::pair<std::int64_t, std::string>> State::unconfirmed_notes() {
  std::lock_guard guard(lock_);
  return {pending_.begin(), pending_.end()};
}

void State::confirm_note(std::int64_t uid) {
  std::lock_guard guard(lock_);
  pending_.erase(uid);
}

std::vector<State::RecentCopy> State::recent_copies() {
  std::lock_guard guard(lock_);
  return {recent_.begin(), recent_.end()};
}

std::vector<std::string> State::take_notices() {
  std::lock_guard guard(lock_);
  return std::exchange(notices_, {});
}

std::int64_t State::peek_next_uid() {
  std::lock_guard guard(lock_);
  return next_uid_;
}

std::vector<std::pair<std::string, std::int64_t>> State::seen_entries() {
  std::lock_guard guard(lock_);
  return {seen_.begin(), seen_.end()};
}

// REQUIRES: lock held. state.json takes in everything first; only then does the journal go.
// A crash between the two replays the journal over a file that already holds its lines, which
// changes nothing.
std::filesystem::path State::compact(bool keep_journal_aside) {
  write_file_atomically(path_, state_file_text(next_uid_, seen_, recent_, pending_), options_);
  std::filesystem::path kept_as;
  if (keep_journal_aside) {
    KeptAside kept = keep_aside(journal_path_, keep_stamp_);
    if (kept.kept_as.empty()) {
      throw std::system_error(std::make_error_code(std::errc::io_error),
                              "cannot keep " + path_to_utf8(journal_path_) + ": " + kept.error);
    }
    kept_as = std::move(kept.kept_as);
  } else {
    std::error_code ec;
    std::filesystem::remove(journal_path_, ec);
    if (ec) throw std::system_error(ec, "cannot remove " + path_to_utf8(journal_path_));
  }
  journal_lines_ = 0;
  return kept_as;
}

std::string State::state_file_text(std::int64_t next, const Entries& entries,
                                   const std::deque<RecentCopy>& recent_copies,
                                   const std::map<std::int64_t, std::string>& pending_rows) {
  // The exact text save_json writes for {"next_uid", "seen", ...}, built directly: going
  // through an ordered JSON object would cost a search per key.
  std::string out = fmt::format("{{\n  \"next_uid\": {},\n  \"seen\": ", next);
  if (entries.empty()) {
    out += "{}";
  } else {
    out.reserve(out.size() + entries.size() * 40);
    out += "{";
    bool first = true;
    for (const auto& [key, uid] : entries) {
      out += first ? "\n    " : ",\n    ";
      first = false;
      if (is_plain_key(key)) {
        out += '"';
        out += key;
        out += '"';
      } else {
        out += json_text(Json(key));
      }
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, uid).ptr;
      out += ": ";
      out.append(digits, end);
    }
    out += "\n  }";
  }
  if (!recent_copies.empty()) {
    Json list = Json::array();
    for (const RecentCopy& r : recent_copies)
      list.push_back(Json::array({r.fingerprint, r.date, r.uid}));
    out += ",\n  \"recent\": " + nested(json_text(list));
  }
  if (!pending_rows.empty()) {
    Json list = Json::array();
    for (const auto& [uid, row] : pending_rows) list.push_back(Json::array({uid, row}));
    out += ",\n  \"history_pending\": " + nested(json_text(list));
  }
  out += "\n}";
  return out;
}

}  // namespace qv
