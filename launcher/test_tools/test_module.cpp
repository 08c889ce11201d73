// A stand-in application module for the launcher's tests. It records what run_code received
// (module path, arguments, the launcher's variables, its process id) as NUL-separated UTF-8
// fields in the file named by QV_TEST_REPORT, sleeps QV_TEST_SLEEP_MS milliseconds, and
// returns QV_TEST_EXIT. With QV_TEST_SIGNALS=record (not on Windows) a SIGINT, SIGQUIT,
// SIGTERM or SIGHUP is written as its number to the report's name + ".signal" and ends the
// module with code 40; with QV_TEST_SIGNALS=ignore those signals are ignored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/text.h"

#ifdef _WIN32
#include <process.h>
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#include <fcntl.h>
#include <signal.h>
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

#ifndef _WIN32
std::string signal_file;

void on_signal(int sig) {
  // Only async-signal-safe calls here.
  const int fd = ::open(signal_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    char digits[4] = {static_cast<char>('0' + sig / 10), static_cast<char>('0' + sig % 10)};
    [[maybe_unused]] const ssize_t n =
        ::write(fd, sig < 10 ? digits + 1 : digits, sig < 10 ? 1 : 2);
    ::close(fd);
  }
  ::_exit(40);
}

void set_up_signals() {
  const std::string how = env("QV_TEST_SIGNALS");
  if (how.empty()) return;
  signal_file = env("QV_TEST_REPORT") + ".signal";
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    ::signal(sig, how == "ignore" ? SIG_IGN : on_signal);
}
#endif

}  // namespace

QV_EXPORT int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  using qv::onefile::wide_to_utf8;
#ifndef _WIN32
  set_up_signals();
#endif
  const std::string report = env("QV_TEST_REPORT");
  if (!report.empty()) {
    std::string fields;
    const auto field = [&](const std::string& text) { fields += text + '\0'; };
    field("pid=" + std::to_string(own_pid()));
    field("module=" + wide_to_utf8(module_path));
    // The program's module builds its folder's path this way.
    std::error_code ec;
    field(std::string("module_found=") +
          (std::filesystem::is_regular_file(qv::onefile::wide_to_path(module_path), ec) ? "yes"
                                                                                        : "no"));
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
