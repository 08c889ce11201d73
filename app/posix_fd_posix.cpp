/*
 * Implements UniqueFd and the errno helpers for POSIX. A move hands the descriptor over and leaves
 * -1 behind, so only one object ever closes it.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/posix_fd.h"

namespace qv::posix {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

// fd_ becomes -1 even when close fails, so the descriptor is never closed twice; a second call
// returns 0.
int UniqueFd::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

void write_all(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, what);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace qv::posix
