// A stand-in application module for the launcher's tests. It records what run_code received
// (module path, arguments, the launcher's variables, its process id) as NUL-separated UTF-8
// fields in the file named by QV_TEST_REPORT, sleeps QV_TEST_SLEEP_MS milliseconds, and
// returns QV_TEST_EXIT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/text.h"

#ifdef _WIN32
#include <process.h>
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#include <unistd.h>
#define QV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}
long own_pid() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(::getpid());
#endif
}
}  // namespace

QV_EXPORT int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  using qv::onefile::wide_to_utf8;
  const std::string report = env("QV_TEST_REPORT");
  if (!report.empty()) {
    std::string fields;
    const auto field = [&](const std::string& text) { fields += text + '\0'; };
    field("pid=" + std::to_string(own_pid()));
    field("module=" + wide_to_utf8(module_path));
    field("directory=" + env("ZORVEK_ONEFILE_DIRECTORY"));
    field("argv0=" + env("ZORVEK_ORIGINAL_ARGV0"));
    field("argc=" + std::to_string(argc));
    for (int i = 0; i < argc; ++i) field("arg=" + wide_to_utf8(argv[i]));
    // Written whole under another name first, so a test never reads half a report.
    const std::string partial = report + ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << fields;
    }
    std::rename(partial.c_str(), report.c_str());
  }
  if (const std::string ms = env("QV_TEST_SLEEP_MS"); !ms.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(ms)));
  const std::string code = env("QV_TEST_EXIT");
  return code.empty() ? 0 : std::stoi(code);
}
