// One writer per folder. A FolderLock holds an exclusive lock on a lock file inside the folder
// for as long as it lives; the system drops the lock when the process ends, however it ends,
// so a crash never leaves a stale lock behind. The file also names its holder (program,
// process id and, for the window, the loopback port its raise listener answers on), so that
// whoever finds the folder taken can say by whom. The holder text is pure; the lock itself is
// one implementation per platform (flock, LockFileEx). One object per holder, not shared
// between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// The lock files: one in the data folder (state, journal, history, settings), one in each
// output folder (the numbered signal files).
inline constexpr std::string_view kDataLockFile = "quorvane.lock";
inline constexpr std::string_view kOutputLockFile = "quorvane_output.lock";

struct LockHolder {
  std::string program;           // "Quorvane", "qv-replay"
  std::int64_t pid = 0;          // 0: unknown
  std::uint16_t raise_port = 0;  // 0: none

  bool operator==(const LockHolder&) const = default;
};

// "program=...\npid=...\nraise_port=...\n" (raise_port only when set).
std::string lock_holder_text(const LockHolder& holder);
// The holder a lock file names. Lenient: unknown lines are skipped, a value that is not a
// number leaves its field unset, and the program name keeps printable ASCII only (at most 40
// characters), since the file may have been written by anyone who can write the folder.
LockHolder parse_lock_holder(std::string_view text);
// "qv-replay (process 1234)" as messages name the holder; "another program" when the file
// names none.
std::string holder_description(const LockHolder& holder);

// This process's id, as LockHolder::pid records it.
std::int64_t current_process_id();

// Thrown when another holder has the folder's lock. The text is `message`, or by default
// "<folder> is in use by <holder>".
class FolderBusy : public std::runtime_error {
 public:
  FolderBusy(std::filesystem::path folder, LockHolder holder, const std::string& message = {});
  const std::filesystem::path& folder() const { return folder_; }
  const LockHolder& holder() const { return holder_; }

 private:
  std::filesystem::path folder_;
  LockHolder holder_;
};

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();  // releases the lock

  // Takes the lock of `folder` through its file `name` (created, owner-only, when missing) and
  // writes `holder` into it. Throws FolderBusy when another holder has it, also one in this
  // process; std::system_error when the lock file cannot be opened. Where the file system
  // cannot lock files at all, the result is not held() and the caller goes on without.
  static FolderLock acquire(const std::filesystem::path& folder, std::string_view name,
                            const LockHolder& holder);

  // Rewrites the holder the file names (the raise port, once it is known). Errors ignored.
  void update(const LockHolder& holder) noexcept;
  bool held() const;
  const std::filesystem::path& folder() const { return folder_; }
  void release() noexcept;

 private:
#ifdef _WIN32
  using Native = void*;  // HANDLE
#else
  using Native = int;
#endif
  static Native invalid();

  Native handle_ = invalid();
  std::filesystem::path folder_;
};

}  // namespace qv
