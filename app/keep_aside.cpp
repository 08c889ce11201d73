/*
 * Moves a damaged file to the first unused name beside it, trying up to 999 names, and reports
 * where it went or why not.
 */
#include "app/keep_aside.h"

#include <system_error>

namespace qv {

KeptAside keep_aside(const std::filesystem::path& path, std::string_view stamp) {
  KeptAside out;
  const std::string base = path.filename().string() + ".unreadable-" + std::string(stamp);
  // For config.json and stamp S, tries config.json.unreadable-S, then -S-2 up to -S-999;
  // symlink_status also counts a dangling link as taken.
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path target =
        path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
    std::filesystem::rename(path, target, ec);
    if (ec) {
      out.error = ec.message();
    } else {
      out.kept_as = target;
    }
    return out;
  }
  out.error = "no free name beside it";
  return out;
}

}  // namespace qv
