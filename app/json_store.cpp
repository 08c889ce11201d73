#include "app/json_store.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/atomic_file.h"

namespace qv {

Json load_json(const std::filesystem::path& path, const Json& defaults) {
  return read_json_file(path, defaults).value;
}

JsonFile read_json_file(const std::filesystem::path& path, const Json& defaults) {
  JsonFile result{defaults, JsonFileState::kDamaged};
  std::string text;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // Nothing there is the normal first start; something there that cannot be opened
      // (no permission, a dangling link) is a damaged file.
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        result.state = JsonFileState::kMissing;
      }
      return result;
    }
    // A read error (a folder in place of the file, a disk error) throws from the stream
    // buffer rather than setting badbit; either way the file counts as unreadable.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return result;
  } catch (const std::ios_base::failure&) {
    return result;
  } catch (const std::system_error&) {
    return result;
  }
  // The parser rejects text that is not valid UTF-8, which is what we want here. It reads
  // without recursion, but copying, comparing and writing a value recurse, so a value nested
  // deeper than any file of ours needs is never built: the whole file counts as damaged.
  bool too_deep = false;
  const Json::parser_callback_t limit_depth = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth < kJsonMaxDepth) return true;  // the top level has depth 0
    too_deep = true;
    return false;
  };
  Json parsed = Json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (too_deep || !parsed.is_object()) return result;
  for (auto& [key, value] : parsed.items()) result.value[key] = std::move(value);
  result.state = JsonFileState::kRead;
  return result;
}

std::string json_text(const Json& data) {
  // A string that is not valid UTF-8 cannot be written as JSON; it is saved with U+FFFD in
  // place of the broken bytes rather than losing the whole file.
  return data.dump(2, ' ', false, Json::error_handler_t::replace);
}

void save_json(const std::filesystem::path& path, const Json& data) {
  write_file_atomically(path, json_text(data));
}

}  // namespace qv
