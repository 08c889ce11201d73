// Expands the target-folder template ("{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}") into a
// path. Placeholders are compared without regard to case; an unknown one fails the expansion.
// The first expansion stores the time and the random token in the environment, so a child
// started with that environment expands the template to the very same folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/text.h"

namespace qv::onefile {

inline constexpr char kParentVar[] = "ZORVEK_ONEFILE_PARENT";
inline constexpr char kStartVar[] = "ZORVEK_ONEFILE_START";
inline constexpr char kTimeUsVar[] = "ZORVEK_ONEFILE_TIME_US";
inline constexpr char kRandomVar[] = "ZORVEK_ONEFILE_RANDOM";
inline constexpr char kDirectoryVar[] = "ZORVEK_ONEFILE_DIRECTORY";
inline constexpr char kArgv0Var[] = "ZORVEK_ORIGINAL_ARGV0";

inline constexpr char kProductName[] = "Quorvane";
inline constexpr char kProductVersion[] = "3.0.0.0";

// The moment of an expansion: 100-ns units since 1601-01-01 UTC, and the microseconds
// within the current second.
struct ExpandTime {
  std::uint64_t filetime = 0;
  std::uint32_t micros = 0;
};

// What the expander reads from the machine. Folders come without a trailing separator.
struct ExpandSource {
  NativeString temp;       // the user's temporary folder
  NativeString program;    // the launcher's first command-line argument
  NativeString home;       // the user's profile folder
  NativeString cache_dir;  // the user's local application-data folder
  std::uint64_t own_pid = 0;
  NativeChar separator = '/';
  std::function<std::optional<NativeString>(const char* name)> get_env;
  std::function<void(const char* name, const NativeString& value)> set_env;
  std::function<ExpandTime()> now;
  std::function<std::uint64_t()> seed;  // seeds the random token
};

// The expanded path (not yet made absolute), or nullopt when a placeholder is unknown or
// unclosed, the parent id in the environment is not all digits, or the result is longer
// than 4096 UTF-16 units.
std::optional<NativeString> expand_target_template(const NativeString& tmpl, ExpandSource& src);

// An 11-character token of the URL-safe base64 alphabet drawn from `seed`.
std::string random_token(std::uint64_t seed);

}  // namespace qv::onefile
