// Turns an archive entry's stored path into a path below the target folder. The stored path
// separates folder levels with "\" (a "/" counts as one too); a path that is absolute, names
// a drive or climbs with ".." is refused, so no entry can be written outside the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::onefile {

// The relative path in native form, or nullopt when the path is unsafe or names no file.
std::optional<std::filesystem::path> safe_entry_path(std::u16string_view stored);

}  // namespace qv::onefile
