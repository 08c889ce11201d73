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

#include "app/environment.h"
#include "app/json_store.h"

namespace qv {
namespace {

// A signal number as JSON may hold it: any finite number, or text holding one ("57", "057",
// "57.5"), read as its integer part when that is positive. Anything else counts as damaged.
std::optional<std::int64_t> positive_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u >= 1 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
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
    const auto& s = v.get_ref<const std::string&>();
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, d);
    if (s.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // 2^63 and beyond do not fit; a NaN fails both comparisons.
  if (!(d >= 1 && d < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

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

// The journal line of a record: a JSON array, ["key", uid] or ["key", uid, "note"], then "\n".
std::string journal_line(std::string_view key, std::int64_t uid, std::string_view note) {
  Json line = Json::array({std::string(key), uid});
  if (!note.empty()) line.push_back(std::string(note));
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<State::Record> parse_journal_line(std::string_view text) {
  const Json line = Json::parse(text, nullptr, false);
  if (!line.is_array() || line.size() < 2 || line.size() > 3 || !line[0].is_string())
    return std::nullopt;
  State::Record r;
  r.key = line[0].get<std::string>();
  if (line[1] != 0) {
    const std::optional<std::int64_t> uid = positive_integer(line[1]);
    if (!uid) return std::nullopt;
    r.uid = *uid;
  }
  if (line.size() == 3) {
    if (!line[2].is_string()) return std::nullopt;
    r.note = line[2].get<std::string>();
  }
  return r;
}

}  // namespace

State::State(std::filesystem::path p, AtomicWriteOptions o)
    : path(std::move(p)), journal_path(journal_beside(path)), options(o) {
  Json defaults = Json::object();
  defaults["next_uid"] = 1;
  defaults["seen"] = Json::object();
  const Json data = load_json(path, defaults);

  std::int64_t highest = 0;
  if (const Json& stored = data["seen"]; stored.is_object()) {
    for (const auto& [key, value] : stored.items()) {
      const std::int64_t uid = positive_integer(value).value_or(0);
      set_seen(key, uid);
      if (uid > highest) highest = uid;
    }
  }
  evict();
  next_uid = positive_integer(data["next_uid"]).value_or(1);
  load_journal(highest);
  // Numbers must never repeat: a damaged or too small "next_uid" resumes after the highest
  // number recorded (1 on an empty store), counting the records that a later one for the same
  // key replaced or that left the store since. When that is the largest integer, none is left.
  if (next_uid <= highest) {
    next_uid = highest < std::numeric_limits<std::int64_t>::max()
                   ? highest + 1
                   : std::numeric_limits<std::int64_t>::max();
  }
}

State::~State() {
  std::lock_guard guard(lock);
  if (journal_lines == 0) return;
  try {
    compact();
  } catch (...) {
    // The journal stays and is read at the next start.
  }
}

void State::load_journal(std::int64_t& highest) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(journal_path, ec)) return;
  std::ifstream in(journal_path, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::optional<Record> r = parse_journal_line(std::string_view(text).substr(at, end - at));
    ++journal_lines;
    if (!r) continue;  // damaged by hand: the lines around it still count
    highest = std::max(highest, r->uid);
    set_seen(r->key, r->uid);
    evict();
    last_loaded = std::move(*r);
  }
  // A last line without its line break is a record whose write was cut short: it never took
  // effect. Cut it off, so the next record starts a line of its own.
  if (at < text.size()) std::filesystem::resize_file(journal_path, at, ec);
}

void State::set_seen(std::string key, std::int64_t uid) {
  if (auto it = seen_index.find(key); it != seen_index.end()) {
    it->second->second = uid;
    return;
  }
  seen.emplace_back(std::move(key), uid);
  auto node = std::prev(seen.end());
  seen_index.emplace(std::string_view(node->first), node);
}

void State::evict() {
  while (seen.size() > SEEN_LIMIT) {
    seen_index.erase(seen.front().first);
    seen.pop_front();
  }
}

bool State::is_seen(std::string_view key) {
  std::lock_guard guard(lock);
  return seen_index.contains(key);
}

std::int64_t State::next_number() {
  std::lock_guard guard(lock);
  return next_number_locked();
}

std::int64_t State::next_number_locked() const {
  if (next_uid == std::numeric_limits<std::int64_t>::max()) {
    throw std::overflow_error(fmt::format(
        "Signal numbers are used up: {} was the last one a signal file can carry.", next_uid - 1));
  }
  return next_uid;
}

void State::record(std::string_view key, std::int64_t uid, std::string_view note) {
  std::lock_guard guard(lock);
  record_locked(key, uid, note);
}

void State::record_locked(std::string_view key, std::int64_t uid, std::string_view note) {
  if (uid != 0 && (uid != next_uid || uid == std::numeric_limits<std::int64_t>::max()))
    throw std::logic_error(fmt::format("signal number {} is not the next one ({})", uid, next_uid));
  if (journal_lines >= JOURNAL_LIMIT) compact();
  append_to_file(journal_path, journal_line(key, uid, note), options);
  ++journal_lines;
  set_seen(std::string(key), uid);
  evict();
  if (uid != 0) next_uid = uid + 1;
}

std::int64_t State::mark(std::string_view key, bool assign_uid) {
  std::lock_guard guard(lock);
  const std::int64_t uid = assign_uid ? next_number_locked() : 0;
  record_locked(key, uid, {});
  return uid;
}

bool State::holds_number(std::int64_t uid) {
  std::lock_guard guard(lock);
  if (uid <= 0) return false;
  return std::any_of(seen.begin(), seen.end(), [uid](const auto& e) { return e.second == uid; });
}

std::int64_t State::peek_next_uid() {
  std::lock_guard guard(lock);
  return next_uid;
}

std::vector<std::pair<std::string, std::int64_t>> State::seen_entries() {
  std::lock_guard guard(lock);
  return {seen.begin(), seen.end()};
}

// REQUIRES: lock held. state.json takes in everything first; only then does the journal go.
// A crash between the two replays the journal over a file that already holds its lines, which
// changes nothing.
void State::compact() {
  write_file_atomically(path, state_file_text(next_uid, seen), options);
  std::error_code ec;
  std::filesystem::remove(journal_path, ec);
  if (ec) throw std::system_error(ec, "cannot remove " + path_to_utf8(journal_path));
  journal_lines = 0;
}

std::string State::state_file_text(std::int64_t next, const Entries& entries) {
  // The exact text save_json writes for {"next_uid", "seen"}, built directly: going through
  // an ordered JSON object would cost a search per key on every mark.
  std::string out = fmt::format("{{\n  \"next_uid\": {},\n  \"seen\": ", next);
  if (entries.empty()) {
    out += "{}\n}";
    return out;
  }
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
  out += "\n  }\n}";
  return out;
}

}  // namespace qv
