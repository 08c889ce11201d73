#include "app/json_store.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/atomic_file.h"

namespace qv {

Json load_json(const std::filesystem::path& path, const Json& defaults) {
  Json result = defaults;
  std::string text;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    // A read error (a folder in place of the file, a disk error) throws from the stream
    // buffer rather than setting badbit; either way the file counts as unreadable.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return result;
  } catch (const std::ios_base::failure&) {
    return result;
  } catch (const std::system_error&) {
    return result;
  }
  // The parser rejects text that is not valid UTF-8, which is what we want here.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return result;
  for (auto& [key, value] : parsed.items()) result[key] = std::move(value);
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
