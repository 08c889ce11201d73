// Settings-like JSON files: read merged over defaults, tolerating missing or damaged files,
// and written atomically with two-space indentation and non-ASCII text kept as written.
// Plain blocking calls without locks; callers that share a record serialise access.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects a file may hold (the top-level object is depth 1).
inline constexpr int kJsonMaxDepth = 64;

// A copy of `defaults` with every top-level member of the file laid over it (members the
// defaults lack are added; nested values are taken whole). A missing, unreadable or
// malformed file, one whose top level is not an object, or one nested deeper than
// kJsonMaxDepth gives `defaults` unchanged; the file itself is never touched.
Json load_json(const std::filesystem::path& path, const Json& defaults);

// What reading a JSON file found: no file at all, a file read and laid over the defaults, or a
// file that exists but is damaged in one of the ways load_json forgives.
enum class JsonFileState { kMissing, kRead, kDamaged };

struct JsonFile {
  Json value;  // as load_json returns it
  JsonFileState state = JsonFileState::kMissing;
};

// load_json, telling a missing file from a damaged one.
JsonFile read_json_file(const std::filesystem::path& path, const Json& defaults);

// Writes `data` to path + ".tmp", flushes it and renames it over `path` (owner-only file).
// Throws std::system_error when writing or replacing fails; the old file then stays intact.
void save_json(const std::filesystem::path& path, const Json& data);

// The exact text save_json writes for `data`.
std::string json_text(const Json& data);

}  // namespace qv
