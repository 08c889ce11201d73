/*
 * Builds whole-file replacement from the platform's two halves, write_temp_file then
 * commit_temp_file, and removes the temporary files that a write cut short by a crash leaves
 * behind.
 */
#include "app/atomic_file.h"

namespace qv {

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      const std::filesystem::path& temp_path,
                                      AtomicWriteOptions options) {
  write_temp_file(temp_path, contents, options);
  try {
    // Only the commit needs cleanup here: write_temp_file already removes its own file when it
    // fails, while a failed rename leaves the temporary file in place.
    return commit_temp_file(temp_path, path, options);
  } catch (...) {
    // The old file stays; no stray temporary file beside it.
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    throw;
  }
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      AtomicWriteOptions options) {
  // For example, state.json is written through state.json.tmp, the same name that
  // remove_stale_temp_files looks for.
  std::filesystem::path temp = path;
  temp += ".tmp";
  return write_file_atomically(path, contents, temp, options);
}

void remove_stale_temp_files(std::initializer_list<std::filesystem::path> targets) noexcept {
  for (const std::filesystem::path& target : targets) {
    std::filesystem::path temp = target;
    temp += ".tmp";
    std::error_code ignored;
    // symlink_status does not follow links, so only a regular file is removed; a link or a folder
    // with that name stays.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(temp, ignored)))
      std::filesystem::remove(temp, ignored);
  }
}

}  // namespace qv
