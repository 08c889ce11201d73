#include <windows.h>
// These need the declarations of <windows.h> first.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "app/atomic_file.h"
#include "app/environment.h"

namespace qv {
namespace {

// The name goes into the message as UTF-8: path::string() throws for a name outside the
// ANSI code page.
[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  throw std::system_error(static_cast<int>(error), std::system_category(),
                          std::string(what) + " " + path_to_utf8(path));
}

struct Handle {
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(Handle&& other) noexcept : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  HANDLE h;
};

// Another program holding the target open without delete sharing (a virus scanner, an
// indexer, a reader of the heartbeat) makes the rename fail for a moment.
constexpr int kMoveAttempts = 20;
constexpr std::chrono::milliseconds kMovePause{50};

// Gives the open file a descriptor that lets only the current user in and takes nothing from
// the folder: a new file would otherwise take the folder's permissions. Returns false (last
// error set) when it cannot.
bool make_owner_only(HANDLE file) {
  // A volume without permissions (FAT, some network shares) has nothing to restrict.
  DWORD volume_flags = 0;
  if (::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr,
                                      0) &&
      (volume_flags & FILE_PERSISTENT_ACLS) == 0)
    return true;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  if (!ok) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
  std::vector<BYTE> acl_bytes(acl_size);
  ACL* acl = reinterpret_cast<ACL*>(acl_bytes.data());
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid))
    return false;
  const DWORD rc = ::SetSecurityInfo(
      file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  if (rc != ERROR_SUCCESS) ::SetLastError(rc);
  return rc == ERROR_SUCCESS;
}

bool worth_retrying(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// `share` is what other processes may do with the file while it is open (0: nothing);
// `disposition` is CREATE_ALWAYS (emptied) or OPEN_ALWAYS (kept). An emptied file, or one
// created now, gets permissions for the user alone; a kept one keeps its own.
Handle open_for_writing(const std::filesystem::path& path, DWORD share, DWORD disposition) {
  Handle file{::CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) throw_last_error("cannot create", path);
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if ((disposition == CREATE_ALWAYS || !existed) && !make_owner_only(file.h))
    throw_last_error("cannot restrict access to", path);
  return file;
}

void write_all(const Handle& file, std::string_view contents, const std::filesystem::path& path) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(left > 1u << 30 ? 1u << 30 : left);
    DWORD written = 0;
    if (!::WriteFile(file.h, data, chunk, &written, nullptr))
      throw_last_error("cannot write", path);
    data += written;
    left -= written;
  }
}

void write_new_file(const std::filesystem::path& path, std::string_view contents, bool sync,
                    DWORD share) {
  Handle file = open_for_writing(path, share, CREATE_ALWAYS);
  write_all(file, contents, path);
  if (sync && !::FlushFileBuffers(file.h)) throw_last_error("cannot flush", path);
}

void cut_at(const Handle& file, LONGLONG length, const std::filesystem::path& path) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  if (!::SetFilePointerEx(file.h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.h))
    throw_last_error("cannot cut", path);
}

}  // namespace

void write_temp_file(const std::filesystem::path& temp_path, std::string_view contents,
                     AtomicWriteOptions options) {
  try {
    write_new_file(temp_path, contents, options.sync, 0);
  } catch (...) {
    // A half-written file (a full disk) must not stay behind in the user's folder.
    ::DeleteFileW(temp_path.c_str());
    throw;
  }
}

std::error_code commit_temp_file(const std::filesystem::path& temp_path,
                                 const std::filesystem::path& path, AtomicWriteOptions options) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.sync ? MOVEFILE_WRITE_THROUGH : 0);
  for (int attempt = 1; !::MoveFileExW(temp_path.c_str(), path.c_str(), flags); ++attempt) {
    const DWORD error = ::GetLastError();
    if (attempt == kMoveAttempts || !worth_retrying(error)) {
      ::SetLastError(error);
      throw_last_error("cannot replace", path);
    }
    std::this_thread::sleep_for(kMovePause);
  }
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: nothing is left to flush.
  return {};
}

void append_to_file(const std::filesystem::path& path, std::string_view contents,
                    AtomicWriteOptions options) {
  Handle file = open_for_writing(path, FILE_SHARE_READ, OPEN_ALWAYS);
  LARGE_INTEGER before;
  if (!::GetFileSizeEx(file.h, &before)) throw_last_error("cannot read the size of", path);
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(file.h, zero, nullptr, FILE_END)) throw_last_error("cannot seek", path);
  try {
    write_all(file, contents, path);
    if (options.sync && !::FlushFileBuffers(file.h)) throw_last_error("cannot flush", path);
  } catch (...) {
    // Whatever part got in goes again: the next append must not glue onto a cut-off piece.
    try {
      cut_at(file, before.QuadPart, path);
    } catch (...) {
    }
    throw;
  }
}

void create_owner_only_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
}

void write_file_in_place(const std::filesystem::path& path, std::string_view contents) {
  // Files rewritten in place are read by others at any moment (a terminal reading the
  // heartbeat): without read and write sharing, a reader holding the file open at that moment
  // would make this open fail and the beat be skipped.
  Handle file = open_for_writing(path, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  write_all(file, contents, path);
  cut_at(file, static_cast<LONGLONG>(contents.size()), path);
}

}  // namespace qv
