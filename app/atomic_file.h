// Atomic replacement of a file: the new content goes to a temporary file beside the target,
// which is flushed to disk and renamed over the target, so a reader or a crash sees either
// the old file or the new one whole, never a mixture. Errors throw std::system_error.
#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

struct AtomicWriteOptions {
  // Flush file and folder to the disk before returning (survives a power loss).
  bool sync = true;
};

// Writes `contents` to `temp_path`, then renames it over `path`. The file is created readable
// and writable by its owner only. REQUIRES: `temp_path` lies in the same folder as `path`.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           const std::filesystem::path& temp_path, AtomicWriteOptions options = {});

// The same with the temporary file named `path` + ".tmp".
void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           AtomicWriteOptions options = {});

// Creates (or truncates) `path`, owner-only, and writes `contents` in place: for files that
// are rewritten in place by design and need no atomicity.
void write_file_in_place(const std::filesystem::path& path, std::string_view contents);

}  // namespace qv
