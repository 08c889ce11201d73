// The few facts about the machine that decide where the program keeps its files: environment
// variables, the running executable and the user's home folder. Behind an interface so tests
// can describe any machine; system_environment() is the real one (thread-safe, read-only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value as a path: nullopt when unset, an empty path when set but empty.
  virtual std::optional<std::filesystem::path> variable(std::string_view name) const = 0;
  // The running executable as the system reports it (may be empty when it cannot tell).
  virtual std::filesystem::path executable_path() const = 0;
  // The user's home folder (empty when it cannot be determined).
  virtual std::filesystem::path home_folder() const = 0;
};

const Environment& system_environment();

// Paths are stored in settings as UTF-8 text whatever the platform's native encoding.
inline std::string path_to_utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
inline std::filesystem::path utf8_to_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qv
