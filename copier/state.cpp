#include "telegram/state.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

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

}  // namespace

State::State(std::filesystem::path p, AtomicWriteOptions o) : path(std::move(p)), options(o) {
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
  while (seen.size() > SEEN_LIMIT) {
    seen_index.erase(seen.front().first);
    seen.pop_front();
  }
  // Numbers must never repeat: a damaged or too small "next_uid" resumes after the highest
  // number the file still records (1 on an empty store).
  next_uid = positive_integer(data["next_uid"]).value_or(1);
  if (highest < std::numeric_limits<std::int64_t>::max() && next_uid <= highest)
    next_uid = highest + 1;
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

bool State::is_seen(std::string_view key) {
  std::lock_guard guard(lock);
  return seen_index.contains(key);
}

std::int64_t State::mark(std::string_view key, bool assign_uid) {
  std::lock_guard guard(lock);
  std::int64_t uid = 0;
  if (assign_uid) uid = next_uid++;
  set_seen(std::string(key), uid);
  while (seen.size() > SEEN_LIMIT) {
    seen_index.erase(seen.front().first);
    seen.pop_front();
  }
  _save();
  return uid;
}

std::int64_t State::peek_next_uid() {
  std::lock_guard guard(lock);
  return next_uid;
}

std::vector<std::pair<std::string, std::int64_t>> State::seen_entries() {
  std::lock_guard guard(lock);
  return {seen.begin(), seen.end()};
}

void State::_save() { write_file_atomically(path, state_file_text(next_uid, seen), options); }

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
