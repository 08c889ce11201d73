// Atomic replacement of a file: the new content goes to a temporary file beside the target,
// which is flushed to disk and renamed over the target, so a reader or a crash sees either
// the old file or the new one whole, never a mixture. An error that leaves the old file in
// place throws std::system_error; one after the replacement is returned, not thrown.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv {

struct AtomicWriteOptions {
  // Flush file and folder to the disk before returning (survives a power loss).
  bool sync = true;
};

// Writes `contents` to `temp_path`, then renames it over `path`. The file is created readable
// and writable by its owner only. Throws std::system_error when `path` was not replaced. Once
// it is, the call succeeds: the result is the error of flushing the folder afterwards (the new
// file is in place but may not survive a power loss), empty when all went well.
// REQUIRES: `temp_path` lies in the same folder as `path`.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      const std::filesystem::path& temp_path,
                                      AtomicWriteOptions options = {});

// The same with the temporary file named `path` + ".tmp".
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      AtomicWriteOptions options = {});

// Creates (or truncates) `path`, owner-only, and writes `contents` in place: for files that
// are rewritten in place by design and need no atomicity. Other processes may keep reading or
// writing the file meanwhile (on Windows it is opened with read and write sharing).
void write_file_in_place(const std::filesystem::path& path, std::string_view contents);

// Appends `text` to `path`, creating it readable and writable by its owner only (a file kept
// from an older version is made owner-only too). Throws std::system_error on failure.
void append_to_file(const std::filesystem::path& path, std::string_view text);

// Creates `folder` with any missing parents and makes `folder` itself accessible to its owner
// only when its mode can be changed (the parents are left as they are). On Windows the folder keeps
// the permissions it inherits from the user's profile. Throws std::filesystem::filesystem_error on
// failure.
void create_owner_only_folder(const std::filesystem::path& folder);

}  // namespace qv
