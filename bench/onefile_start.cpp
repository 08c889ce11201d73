// Start-up cost of the one-file launcher. Prints:
//  - the median wall time of `dist/Quorvane --selftest` and of the plain executable, and the
//    difference (unpacking, the child's start, the clean-up);
//  - the parent's peak resident memory (VmHWM) for launchers carrying archives of growing
//    size, which must stay flat: the archive is decoded through one fixed buffer;
//  - the size of dist/Quorvane.
// Usage: qv-onefile-bench [runs]   (run from a release build)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t spawn(const fs::path& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all{exe.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Timing {
  double wall_ms = -1;  // median
  double cpu_ms = -1;   // median of user + system time of the whole process tree
};

Timing median_ms(const fs::path& exe, const std::vector<std::string>& args, int runs) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const pid_t pid = spawn(exe, args);
    int status = 0;
    rusage usage{};
    // The child's usage includes the grandchildren it waited for.
    if (pid == 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The parent's high-water mark of resident memory in KiB, read from /proc while it runs.
long parent_peak_kib(const fs::path& exe, const std::vector<std::string>& args) {
  const pid_t pid = spawn(exe, args);
  if (pid == 0) return -1;
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  long peak = -1;
  for (;;) {
    std::ifstream in(status_file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::stol(line.substr(6)));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path dist = QV_DIST_LAUNCHER;
  const fs::path plain = QV_PLAIN_EXECUTABLE;
  const fs::path bench_dir = QV_BENCH_LAUNCHERS;
  if (!fs::exists(dist) || !fs::exists(plain)) {
    std::fprintf(stderr, "build dist/Quorvane and quorvane first\n");
    return 1;
  }

  const Timing one_file = median_ms(dist, {"--selftest"}, runs);
  const Timing direct = median_ms(plain, {"--selftest"}, runs);
  std::printf("start, median of %d runs of --selftest      wall       cpu\n", runs);
  std::printf("  plain executable                  %8.1f ms %8.1f ms\n", direct.wall_ms,
              direct.cpu_ms);
  std::printf("  dist/Quorvane                     %8.1f ms %8.1f ms\n", one_file.wall_ms,
              one_file.cpu_ms);
  std::printf("  extra for the one-file start      %8.1f ms %8.1f ms\n",
              one_file.wall_ms - direct.wall_ms, one_file.cpu_ms - direct.cpu_ms);

  std::printf("parent's peak resident memory (VmHWM)\n");
  std::printf("  dist/Quorvane (%.1f MB file)  %6ld KiB\n",
              static_cast<double>(fs::file_size(dist)) / 1e6,
              parent_peak_kib(dist, {"--selftest"}));
  for (const char* size : {"1", "16", "64"}) {
    const fs::path exe = bench_dir / (std::string("qv_onefile_bench_") + size + "m");
    if (!fs::exists(exe)) continue;
    std::printf("  archive with %3s MB of content   %6ld KiB\n", size, parent_peak_kib(exe, {}));
  }
  std::printf("size of dist/Quorvane  %llu bytes\n",
              static_cast<unsigned long long>(fs::file_size(dist)));
  return 0;
}
