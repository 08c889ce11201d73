#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/atomic_file.h"
#include "app/posix_fd.h"

namespace qv {
namespace {

using posix::throw_errno;
using posix::UniqueFd;

// Data only where the platform has it: the file's size is flushed with it when it grew.
int sync_data(int fd) {
#if defined(__linux__)
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}

UniqueFd open_owner_only(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) throw_errno(errno, "cannot create " + path.string());
  // An existing file keeps its mode on O_CREAT; ours are owner-only whatever was there.
  ::fchmod(fd.get(), 0600);
  return fd;
}

void write_new_file(const std::filesystem::path& path, std::string_view contents, bool sync) {
  UniqueFd fd = open_owner_only(path, O_TRUNC);
  posix::write_all(fd.get(), contents, "cannot write " + path.string());
  if (sync && ::fsync(fd.get()) != 0) throw_errno(errno, "cannot flush " + path.string());
  if (fd.close() != 0) throw_errno(errno, "cannot close " + path.string());
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return {errno, std::generic_category()};
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return {errno, std::generic_category()};
  return {};
}

}  // namespace

void write_temp_file(const std::filesystem::path& temp_path, std::string_view contents,
                     AtomicWriteOptions options) {
  try {
    write_new_file(temp_path, contents, options.sync);
  } catch (...) {
    // A half-written file (a full disk) must not stay behind in the user's folder.
    ::unlink(temp_path.c_str());
    throw;
  }
}

std::error_code commit_temp_file(const std::filesystem::path& temp_path,
                                 const std::filesystem::path& path, AtomicWriteOptions options) {
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    throw_errno(errno, "cannot replace " + path.string());
  }
  // The file is replaced from here on; a folder that cannot be flushed only makes the
  // replacement less certain to survive a power loss, which the caller may note.
  return options.sync ? sync_folder(path.parent_path()) : std::error_code();
}

void append_to_file(const std::filesystem::path& path, std::string_view contents,
                    AtomicWriteOptions options) {
  UniqueFd fd = open_owner_only(path, O_APPEND);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0)
    throw_errno(errno, "cannot read the size of " + path.string());
  try {
    posix::write_all(fd.get(), contents, "cannot append to " + path.string());
    if (options.sync && sync_data(fd.get()) != 0)
      throw_errno(errno, "cannot flush " + path.string());
  } catch (...) {
    // Whatever part got in goes again: the next append must not glue onto a cut-off piece.
    if (::ftruncate(fd.get(), before.st_size) == 0 && options.sync) sync_data(fd.get());
    throw;
  }
  if (fd.close() != 0) throw_errno(errno, "cannot close " + path.string());
}

void write_file_in_place(const std::filesystem::path& path, std::string_view contents) {
  UniqueFd fd = open_owner_only(path, 0);
  posix::write_all(fd.get(), contents, "cannot write " + path.string());
  if (::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0)
    throw_errno(errno, "cannot cut " + path.string());
  if (fd.close() != 0) throw_errno(errno, "cannot close " + path.string());
}

void create_owner_only_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // A folder of another owner cannot be changed; it is still usable if it is writable.
  std::error_code ignored;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
}

}  // namespace qv
