// Keeping a damaged file for the user instead of overwriting it: the file is moved to a free
// name beside it that says it could not be read and when, so that a later save never replaces
// the user's only copy. Thread-safe (plain file-system calls).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

struct KeptAside {
  std::filesystem::path kept_as;  // where the file went; empty when it could not be moved
  std::string error;              // why not
};

// Moves `path` to path + ".unreadable-" + stamp, or with "-2", "-3", ... appended when that
// name is taken. `stamp` is the local date and time as "YYYY-MM-DD-HHMMSS".
KeptAside keep_aside(const std::filesystem::path& path, std::string_view stamp);

}  // namespace qv
