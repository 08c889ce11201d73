#include <windows.h>

#include <system_error>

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
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

// `share` is what other processes may do with the file while it is open (0: nothing).
void write_new_file(const std::filesystem::path& path, std::string_view contents, bool sync,
                    DWORD share) {
  Handle file{::CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) throw_last_error("cannot create", path);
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
  if (sync && !::FlushFileBuffers(file.h)) throw_last_error("cannot flush", path);
}

}  // namespace

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      const std::filesystem::path& temp_path,
                                      AtomicWriteOptions options) {
  write_new_file(temp_path, contents, options.sync, 0);
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.sync ? MOVEFILE_WRITE_THROUGH : 0);
  if (!::MoveFileExW(temp_path.c_str(), path.c_str(), flags))
    throw_last_error("cannot replace", path);
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: nothing is left to flush.
  return {};
}

void append_to_file(const std::filesystem::path& path, std::string_view text) {
  Handle file{::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) throw_last_error("cannot open", path);
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(left > 1u << 30 ? 1u << 30 : left);
    DWORD written = 0;
    if (!::WriteFile(file.h, data, chunk, &written, nullptr))
      throw_last_error("cannot write", path);
    data += written;
    left -= written;
  }
}

void create_owner_only_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
}

void write_file_in_place(const std::filesystem::path& path, std::string_view contents) {
  // Files rewritten in place are read by others at any moment (a terminal reading the
  // heartbeat): without read and write sharing, a reader holding the file open at that moment
  // would make this open fail and the beat be skipped.
  write_new_file(path, contents, false, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

}  // namespace qv
