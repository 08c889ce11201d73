#include <windows.h>
// The shell's header uses the types windows.h declares.
#include <shellapi.h>

#include <string>

#include "ui/desktop.h"

namespace qv {

bool open_in_browser(const std::string& url) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
  if (size <= 0) return false;
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), size);
  // Values above 32 mean success.
  return reinterpret_cast<INT_PTR>(
             ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace qv
