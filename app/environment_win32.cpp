/*
 * Answers the Environment questions on Windows through the wide-character API: environment
 * variables, the module file name and the profile folder. UTF-8 names are turned into UTF-16 by
 * widen() before they reach the API. One WindowsEnvironment is a function-local static that every
 * caller shares.
 */
#include <windows.h>
// These need the declarations of <windows.h> first.
#include <shlobj.h>

#include <string>

#include "app/environment.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace qv {
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // A first call with no buffer measures the UTF-16 length; the second fills a string of exactly
  // that size.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

class WindowsEnvironment final : public Environment {
 public:
  std::optional<std::filesystem::path> variable(std::string_view name) const override {
    const std::wstring wide_name = widen(name);
    // Called without a buffer, the API returns the size needed including the terminating null, so
    // `value` starts one unit long and is cut to `got`, the count without the null.
    DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
      // Zero with ERROR_ENVVAR_NOT_FOUND means unset; otherwise the variable is empty.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::filesystem::path();
    }
    std::wstring value(needed, L'\0');
    DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(got);
    return std::filesystem::path(value);
  }

  std::filesystem::path executable_path() const override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return {};
      // A count equal to the buffer size means the name was cut short, so the buffer doubles
      // (MAX_PATH, then twice and four times that) and the call repeats.
      if (n < buffer.size()) {
        buffer.resize(n);
        return std::filesystem::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  std::filesystem::path home_folder() const override {
    // A non-empty USERPROFILE wins; otherwise the shell's known Profile folder is asked.
    if (auto profile = variable("USERPROFILE"); profile && !profile->empty()) return *profile;
    PWSTR folder = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) out = folder;
    ::CoTaskMemFree(folder);
    return out;
  }
};

}  // namespace

const Environment& system_environment() {
  static const WindowsEnvironment env;
  return env;
}

}  // namespace qv
