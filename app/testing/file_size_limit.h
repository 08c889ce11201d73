// A full disk for tests, made real by the kernel: while a FileSizeLimit lives, no file of this
// process can be written beyond `bytes` (a write stops there and fails with EFBIG instead of
// killing the process). Process-wide: hold it only around the write under test. POSIX only.
#pragma once

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace qv {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace qv

#endif  // _WIN32
