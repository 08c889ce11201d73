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
#include "launcher/text.h"

#ifdef _WIN32
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace fs = std::filesystem;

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
    for (int i = 0; i < argc; ++i) args.push_back(qv::onefile::wide_to_utf8(argv[i]));
    if (module_path != nullptr)
      use_bundled_toolkit(qv::onefile::wide_to_path(module_path).parent_path());
    return qv::run_program(args);
  } catch (const std::exception& e) {
    // Nothing may cross the C boundary.
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
