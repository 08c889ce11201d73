#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/folder_lock.h"
#include "app/posix_fd.h"

namespace qv {
namespace {

// Lock files are small; more than this is not ours.
constexpr size_t kReadMax = 512;

std::string read_start(int fd) {
  std::string text(kReadMax, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void write_holder(int fd, const LockHolder& holder) {
  const std::string text = lock_holder_text(holder);
  if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

}  // namespace

std::int64_t current_process_id() { return ::getpid(); }

FolderLock::Native FolderLock::invalid() { return -1; }

FolderLock FolderLock::acquire(const std::filesystem::path& folder, std::string_view name,
                               const LockHolder& holder) {
  const std::filesystem::path path = folder / name;
  // Never through a link: the output folder may be writable by others, and a link planted
  // there would have the holder text written over some file of the user's.
  posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) posix::throw_errno(errno, "cannot open the lock file " + path.string());
  FolderLock lock;
  lock.folder_ = folder;
  // flock, not fcntl: its lock belongs to this open file, so a second lock of the same folder
  // in this process is refused too, and closing some other descriptor of the file keeps it.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) throw FolderBusy(folder, parse_lock_holder(read_start(fd.get())));
    return lock;  // a file system without locks: nothing to hold
  }
  write_holder(fd.get(), holder);
  lock.handle_ = fd.release();
  return lock;
}

void FolderLock::update(const LockHolder& holder) noexcept {
  if (held()) write_holder(handle_, holder);
}

void FolderLock::release() noexcept {
  if (handle_ < 0) return;
  ::close(handle_);
  handle_ = -1;
}

}  // namespace qv
