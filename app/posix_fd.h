// POSIX file descriptors for the *_posix.cpp files: an owning descriptor, a write that
// finishes what it starts, and the translation of errno into std::system_error, kept in one
// place. Not for Windows code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qv::posix {

// Owns one descriptor and closes it when it goes out of scope (errors then ignored).
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and returns close()'s result: a deferred write error may surface here.
  int close();
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Throws std::system_error for `error` (an errno value) with `what` as its text.
[[noreturn]] void throw_errno(int error, const std::string& what);

// Writes all of `data` to `fd`, retrying after signals and short writes; throws through
// throw_errno with `what` on failure.
void write_all(int fd, std::string_view data, const std::string& what);

}  // namespace qv::posix
