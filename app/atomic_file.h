// Writes that a crash, a full disk or a reader never catch half done. Atomic replacement: the
// new content goes to a temporary file beside the target, which is flushed to disk and renamed
// over the target, so a reader or a crash sees either the old file or the new one whole, never
// a mixture. Appends land whole or not at all. An error that leaves the old file in place
// throws std::system_error; one after the replacement is returned, not thrown.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace qv {

struct AtomicWriteOptions {
  // Flush file and folder to the disk before returning (survives a power loss).
  bool sync = true;
};

// Writes `contents` to `temp_path`, then renames it over `path`. The file is created readable
// and writable by its owner only. Throws std::system_error when `path` was not replaced; the
// temporary file is then gone too. Once it is, the call succeeds: the result is the error of
// flushing the folder afterwards (the new file is in place but may not survive a power loss),
// empty when all went well.
// REQUIRES: `temp_path` lies in the same folder as `path`.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      const std::filesystem::path& temp_path,
                                      AtomicWriteOptions options = {});

// The same with the temporary file named `path` + ".tmp".
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      AtomicWriteOptions options = {});

// The two halves of write_file_atomically, for callers that must record something between
// them. write_temp_file creates `temp_path` owner-only with `contents` (flushed when
// options.sync) and removes it again when that fails; commit_temp_file renames it over `path`
// and, like write_file_atomically, throws when `path` was not replaced (the temporary file then
// stays for the caller to decide on) and returns the folder flush's error otherwise.
// REQUIRES (commit): `temp_path` lies in the same folder as `path`.
void write_temp_file(const std::filesystem::path& temp_path, std::string_view contents,
                     AtomicWriteOptions options = {});
std::error_code commit_temp_file(const std::filesystem::path& temp_path,
                                 const std::filesystem::path& path,
                                 AtomicWriteOptions options = {});

// Removes "<target>.tmp" of each target: what a write cut short by a crash left behind.
// Errors are ignored. REQUIRES: no write of these targets can be under way (at start, holding
// the folder's lock).
void remove_stale_temp_files(std::initializer_list<std::filesystem::path> targets) noexcept;

// Appends `contents` to `path` (created owner-only when missing) in one piece: when the write
// fails part-way (a full disk), the file is cut back to its length before the call and
// std::system_error is thrown, so the file ends exactly as it was. Flushed to the disk when
// options.sync.
void append_to_file(const std::filesystem::path& path, std::string_view contents,
                    AtomicWriteOptions options = {});

// Writes `contents` over the start of `path` (created owner-only when missing) and then cuts
// the file to that length: for small files rewritten in place by design, which other processes
// may keep open (on Windows it is opened with read and write sharing). The file is not emptied
// first, so a write refused for want of space leaves the previous content whole, as long as
// the new content is no longer than the old. Throws std::system_error.
void write_file_in_place(const std::filesystem::path& path, std::string_view contents);

// Creates `folder` with any missing parents and makes `folder` itself accessible to its owner
// only when its mode can be changed (the parents are left as they are). On Windows the folder keeps
// the permissions it inherits from the user's profile. Throws std::filesystem::filesystem_error on
// failure.
void create_owner_only_folder(const std::filesystem::path& folder);

}  // namespace qv
