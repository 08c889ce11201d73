// libFuzzer target for the copier's state files: state.json (the bytes before the first NUL of
// an input) and state.journal (the bytes after it; no journal when the input has no NUL),
// read by State at every start. Any files give a usable store or a clear error, never a crash,
// and never a number that can repeat (damaged files are kept aside, and what can be read of
// them still counts): the next number handed out is above every number the
// files record, whatever the order, repeats or damage of their entries. The store must also
// stay usable: a new record gets that number, and the store folded into state.json and read
// again holds the same entries and goes on after it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/json_store.h"
#include "copier/state.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path& state_path() {
  static const fs::path p = qv::fuzz::temp_folder() / "state.json";
  return p;
}
const fs::path& journal_path() {
  static const fs::path p = qv::fuzz::temp_folder() / "state.journal";
  return p;
}

constexpr qv::AtomicWriteOptions kNoSync{.sync = false};

// A number as the files may hold it (a JSON number, or text holding one), as the whole number
// below it; nothing for anything else and for numbers no signal can carry (below 1, from 2^63).
std::optional<std::int64_t> recorded_number(const qv::Json& v) {
  double d = 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
      return static_cast<std::int64_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    return i >= 1 ? std::optional(i) : std::nullopt;
  }
  if (v.is_number_float()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return {};
  } else {
    return {};
  }
  if (!(d >= 1 && d < 9223372036854775808.0)) return {};
  return static_cast<std::int64_t>(d);
}

// The highest number the files record: every value under "seen" in state.json, and the number
// of every whole journal line that is a record (["key", number], ["key", number, "note"] or
// ["key", number, "note", ["fingerprint", date]]), however the store orders, replaces or drops
// them afterwards.
std::int64_t highest_recorded(std::string_view state_text,
                              std::optional<std::string_view> journal) {
  std::int64_t highest = 0;
  qv::fuzz::put_file(state_path(), state_text);
  const qv::Json data = qv::load_json(state_path(), qv::Json::object());
  if (auto it = data.find("seen"); it != data.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      highest = std::max(highest, recorded_number(value).value_or(0));
    }
  }
  if (!journal) return highest;
  for (size_t at = 0, end; (end = journal->find('\n', at)) != std::string_view::npos;
       at = end + 1) {
    const qv::Json line = qv::Json::parse(journal->substr(at, end - at), nullptr, false);
    if (!line.is_array() || line.size() < 2 || line.size() > 4 || !line[0].is_string()) continue;
    if (line.size() >= 3 && !line[2].is_string()) continue;
    if (line.size() == 4) {
      const qv::Json& copy = line[3];
      if (!copy.is_array() || copy.size() != 2 || !copy[0].is_string() || !copy[1].is_number() ||
          !std::isfinite(copy[1].get<double>()))
        continue;
    }
    highest = std::max(highest, recorded_number(line[1]).value_or(0));
  }
  return highest;
}

void put_files(std::string_view state_text, std::optional<std::string_view> journal) {
  std::error_code ec;
  // Damaged files the last input made the store keep aside.
  for (fs::directory_iterator it(state_path().parent_path(), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->path().filename().string().find(".unreadable-") != std::string::npos)
      fs::remove(it->path(), ignored);
  }
  qv::fuzz::put_file(state_path(), state_text);
  fs::remove(journal_path(), ec);
  if (journal) qv::fuzz::put_file(journal_path(), *journal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [state_text, journal] =
      qv::fuzz::split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::int64_t highest = highest_recorded(state_text, journal);
  put_files(state_text, journal);

  std::int64_t next = 0;
  std::vector<std::pair<std::string, std::int64_t>> entries;
  {
    qv::State state(state_path(), kNoSync);
    try {
      next = state.next_number();
    } catch (const std::overflow_error&) {
      // The numbers are used up: a clear error, and nothing can repeat.
      return 0;
    }
    if (next <= highest) __builtin_trap();
    if (state.mark("fuzz:new") != next || !state.is_seen("fuzz:new")) __builtin_trap();
    if (!state.holds_number(next)) __builtin_trap();
    entries = state.seen_entries();
  }  // folds the journal into state.json

  qv::State again(state_path(), kNoSync);
  if (again.peek_next_uid() <= next) __builtin_trap();
  if (again.seen_entries() != entries) __builtin_trap();
  return 0;
}
