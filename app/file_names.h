// File names as the program compares them: UTF-8 text whatever the platform's own encoding,
// matched against a pattern the way the platform's file system would (on Windows without
// regard to the case of ASCII letters). Pure and thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Whether this platform's file names match without regard to case.
#ifdef _WIN32
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// The last component of `path` as UTF-8; nullopt for a name that has no UTF-8 form (a
// Windows name holding an unpaired surrogate), so one odd file never stops a folder scan.
std::optional<std::string> file_name_utf8(const std::filesystem::path& path) noexcept;

// Whether `name` is `prefix` + any text + `suffix` (qvsig_*.txt), comparing ASCII letters
// without regard to case when `ignore_case`.
bool file_name_matches(std::string_view name, std::string_view prefix, std::string_view suffix,
                       bool ignore_case = kFileNamesIgnoreCase);

}  // namespace qv
