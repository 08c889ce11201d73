/*
 * Answers the Environment questions on POSIX systems from the process environment, the /proc link
 * to the running image and the password database. One PosixEnvironment lives as a function-local
 * static behind system_environment(), so every caller shares the same read-only object.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "app/environment.h"

namespace qv {
namespace {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::filesystem::path> variable(std::string_view name) const override {
    // getenv needs a null-terminated name, so the view is copied into a std::string first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
  }

  std::filesystem::path executable_path() const override {
    std::error_code ec;
    // /proc/self/exe is the resolved path of the image even when started through a link.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Where /proc/self/exe cannot be read, the result is an empty path, not an error.
    return ec ? std::filesystem::path() : exe;
  }

  std::filesystem::path home_folder() const override {
    // A non-empty HOME wins; only otherwise is the password entry of the real user id consulted.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      return found->pw_dir;
    }
    return {};
  }
};

}  // namespace

const Environment& system_environment() {
  static const PosixEnvironment env;
  return env;
}

}  // namespace qv
