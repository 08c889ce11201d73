// The program as a module for the one-file launcher: run_code receives the child's wide
// arguments and the module's own path, converts the arguments to UTF-8 and runs the program.
// Its result becomes the process's exit code.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "entry/program.h"

#ifdef _WIN32
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace fs = std::filesystem;

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 (Windows) or UTF-32 wide text to UTF-8; a lone surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      cp &= 0xFFFF;
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    append_utf8(out, cp);
  }
  return out;
}

// Tcl and Tk find their script folders beside the module when the archive carries them.
void use_bundled_toolkit(const fs::path& module_dir) {
  for (const auto& [var, folder] : {std::pair{"TCL_LIBRARY", "tcl8.6"}, {"TK_LIBRARY", "tk8.6"}}) {
    const fs::path scripts = module_dir / folder;
    std::error_code ec;
    if (std::getenv(var) != nullptr || !fs::is_directory(scripts, ec)) continue;
#ifdef _WIN32
    _wputenv_s(std::wstring(var, var + std::char_traits<char>::length(var)).c_str(),
               scripts.c_str());
#else
    ::setenv(var, scripts.c_str(), 1);
#endif
  }
}

}  // namespace

QV_EXPORT int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  try {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) args.push_back(wide_to_utf8(argv[i]));
    if (module_path != nullptr)
      use_bundled_toolkit(std::filesystem::path(module_path).parent_path());
    return qv::run_program(args);
  } catch (const std::exception& e) {
    // Nothing may cross the C boundary.
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
