#include <windows.h>

#include <string>
#include <system_error>

#include "app/environment.h"
#include "app/folder_lock.h"

namespace qv {
namespace {

// The byte locked: far beyond the holder text, so that others can still read who holds it
// (a locked range cannot be read through another handle).
constexpr DWORD kLockOffsetHigh = 0x40000000;
constexpr DWORD kReadMax = 512;

OVERLAPPED lock_range() {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return at;
}

std::string read_start(HANDLE file) {
  std::string text(kReadMax, '\0');
  OVERLAPPED at{};
  DWORD got = 0;
  if (!::ReadFile(file, text.data(), kReadMax, &got, &at)) got = 0;
  text.resize(got);
  return text;
}

void write_holder(HANDLE file, const LockHolder& holder) {
  const std::string text = lock_holder_text(holder);
  OVERLAPPED at{};
  DWORD written = 0;
  if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &at)) return;
  LARGE_INTEGER end;
  end.QuadPart = written;
  if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file);
}

}  // namespace

std::int64_t current_process_id() { return ::GetCurrentProcessId(); }

FolderLock::Native FolderLock::invalid() { return INVALID_HANDLE_VALUE; }

FolderLock FolderLock::acquire(const std::filesystem::path& folder, std::string_view name,
                               const LockHolder& holder) {
  const std::filesystem::path path = folder / name;
  // Others may open it to read the holder or try the lock themselves.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "cannot open the lock file " + path_to_utf8(path));
  }
  FolderLock lock;
  lock.folder_ = folder;
  OVERLAPPED at = lock_range();
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      LockHolder found = parse_lock_holder(read_start(file));
      ::CloseHandle(file);
      throw FolderBusy(folder, std::move(found));
    }
    ::CloseHandle(file);
    return lock;  // a file system without locks: nothing to hold
  }
  write_holder(file, holder);
  lock.handle_ = file;
  return lock;
}

void FolderLock::update(const LockHolder& holder) noexcept {
  if (held()) write_holder(handle_, holder);
}

void FolderLock::release() noexcept {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // Closing the handle drops its lock.
  ::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace qv
