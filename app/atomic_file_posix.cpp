#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/atomic_file.h"

namespace qv {
namespace {

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error a deferred write may surface at close.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view contents, const std::filesystem::path& path) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write", path);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void write_new_file(const std::filesystem::path& path, std::string_view contents, bool sync) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw_errno("cannot create", path);
  // An existing file keeps its mode on O_CREAT; ours are owner-only whatever was there.
  ::fchmod(fd.get(), 0600);
  write_all(fd.get(), contents, path);
  if (sync && ::fsync(fd.get()) != 0) throw_errno("cannot flush", path);
  if (fd.close() != 0) throw_errno("cannot close", path);
}

void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno("cannot open folder", folder);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throw_errno("cannot flush folder", folder);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           const std::filesystem::path& temp_path, AtomicWriteOptions options) {
  write_new_file(temp_path, contents, options.sync);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) throw_errno("cannot replace", path);
  if (options.sync) sync_folder(path.parent_path());
}

void write_file_in_place(const std::filesystem::path& path, std::string_view contents) {
  write_new_file(path, contents, false);
}

}  // namespace qv
