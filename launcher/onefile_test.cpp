// The launcher executables built with the test archives, started as a user would start them:
// each run gets its own temporary folder as {TEMP}, which the test removes afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/environment.h"
#include "app/testing/temp_dir.h"
#include "launcher/command_line.h"
#include "launcher/launcher.h"
#include "launcher/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace qv::onefile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr char kModuleName[] = "Quorvane.dll";
#else
constexpr char kModuleName[] = "Quorvane.so";
#endif

fs::path test_binary_folder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

fs::path launcher(const char* name) { return test_binary_folder() / name; }

// What a launcher wrote to a redirected stream; "" when there is no such file (it may not
// have started).
std::string output_in(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? read_file(p) : std::string();
}

// The unpacking folders ("onefile_...") directly in `temp`.
std::vector<fs::path> onefile_folders(const fs::path& temp) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(temp, ec))
    if (e.path().filename().native().rfind(native("onefile_"), 0) == 0) out.push_back(e.path());
  return out;
}

// The fields the test module wrote, in order.
struct Report {
  std::map<std::string, std::string> fields;
  std::vector<std::string> args;
};

std::optional<Report> read_report(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  Report r;
  const std::string all = read_file(file);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    const std::string field = all.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = field.find('=');
    if (field.substr(0, eq) == "arg") {
      r.args.push_back(field.substr(eq + 1));
    } else {
      r.fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
  }
  return r;
}

// One started launcher. The destructor kills whatever is still running, so a failing test
// leaves no process behind. On Linux the launcher leads a process group of its own: a test
// signals the group as a terminal would, and sees whether anything started in it still runs.
class LauncherRun {
 public:
  LauncherRun(const fs::path& exe, const std::vector<std::string>& args,
              std::map<std::string, std::string> env, const fs::path& scratch)
      : out_(scratch / ("out_" + std::to_string(++counter))),
        err_(scratch / ("err_" + std::to_string(counter))) {
    std::map<std::string, std::string> all = inherited();
    for (auto& [k, v] : env) all[k] = v;
    start(exe, args, all);
  }
  LauncherRun(const LauncherRun&) = delete;
  LauncherRun& operator=(const LauncherRun&) = delete;
  ~LauncherRun() { kill_and_reap(); }

  // Waits at most `limit`; the exit code, or nullopt when still running.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string out() const { return output_in(out_); }
  std::string err() const { return output_in(err_); }
#ifndef _WIN32
  pid_t pid() const { return pid_; }
  pid_t group() const { return group_; }
  int raw_status() const { return status_; }
  // True once no process of the launcher's group is left, false after `limit`.
  bool group_gone(std::chrono::milliseconds limit) const;
#endif

 private:
  static std::map<std::string, std::string> inherited();
  void start(const fs::path& exe, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env);
  void kill_and_reap();

  static inline int counter = 0;
  fs::path out_, err_;
  std::optional<int> code_;
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = 0;
  pid_t group_ = 0;
  int status_ = 0;
#endif
};

#ifdef _WIN32
std::map<std::string, std::string> LauncherRun::inherited() {
  std::map<std::string, std::string> env;
  LPWCH block = ::GetEnvironmentStringsW();
  for (LPWCH p = block; *p != L'\0'; p += wcslen(p) + 1) {
    const std::string entry = wide_to_utf8(p);
    const auto eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    if (entry.rfind("ZORVEK_", 0) == 0) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

void LauncherRun::start(const fs::path& exe, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  std::wstring block;
  for (const auto& [k, v] : env) block += utf8_to_wide(k + "=" + v) + L'\0';
  block += L'\0';
  std::vector<std::wstring> wargs{exe.wstring()};
  for (const auto& a : args) wargs.push_back(utf8_to_wide(a));
  std::wstring line = *join_command_line(wargs);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out =
      ::CreateFileW(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE err =
      ::CreateFileW(err_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
}

std::optional<int> LauncherRun::wait(std::chrono::milliseconds limit) {
  if (code_) return code_;
  if (process_ == nullptr) return -1;
  if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  ::CloseHandle(process_);
  process_ = nullptr;
  code_ = static_cast<int>(code);
  return code_;
}

void LauncherRun::kill_and_reap() {
  if (process_ == nullptr) return;
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, 5000);
  ::CloseHandle(process_);
  process_ = nullptr;
}
#else
std::map<std::string, std::string> LauncherRun::inherited() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq == std::string::npos || entry.rfind("ZORVEK_", 0) == 0) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

void LauncherRun::start(const fs::path& exe, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  if (::posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) pid_ = 0;
  group_ = pid_;
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
}

std::optional<int> LauncherRun::wait(std::chrono::milliseconds limit) {
  if (code_) return code_;
  if (pid_ == 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      pid_ = 0;
      code_ = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
      return code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void LauncherRun::kill_and_reap() {
  if (pid_ == 0) return;
  // The unreaped leader keeps the group's id from being reused.
  ::kill(-group_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  pid_ = 0;
}

bool LauncherRun::group_gone(std::chrono::milliseconds limit) const {
  // A child the launcher left behind is still in the group; one that ended unwaited for is
  // reaped by init soon.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::kill(-group_, 0) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // A member left keeps the group's id from being reused.
      ::kill(-group_, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
#endif

// Waits until the module's report appears or the run ends.
std::optional<Report> wait_for_report(LauncherRun& run, const fs::path& file,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto r = read_report(file)) return r;
    if (run.wait(0ms)) return read_report(file);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

[[maybe_unused]] bool process_alive(long pid) {
#ifdef _WIN32
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

long own_pid() {
#ifdef _WIN32
  return static_cast<long>(::GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

// The variables that point a launcher at the scratch folder as its {TEMP}. Paths cross to the
// launcher and back from the module as UTF-8 text, not in the system's narrow form (Windows'
// code page), which differs once a name leaves ASCII (a user "José").
std::map<std::string, std::string> temp_env(const fs::path& temp) {
#ifdef _WIN32
  return {{"TMP", path_to_utf8(temp)}, {"TEMP", path_to_utf8(temp)}};
#else
  return {{"TMPDIR", path_to_utf8(temp)}};
#endif
}

constexpr auto kLimit = 30s;

TEST(Onefile, ArgumentsReachTheModuleUnchangedAndTheFolderGoesAtTheEnd) {
  TempDir s;
  auto env = temp_env(s.path());
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  env["QV_TEST_EXIT"] = "7";
  const std::vector<std::string> args = {
      "--selftest", "two words", "say \"hi\"",
      "\"",         "C:\\dir\\", "C:\\spaced dir\\\\",
      "tail\\\"",   "",          "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
      "a\tb"};
  LauncherRun run(launcher(QV_ONEFILE_SOUND), args, env, s.path());
  ASSERT_EQ(run.wait(kLimit), 7) << run.out() << run.err();
  const auto report = read_report(s.path() / "report");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->args.size(), args.size() + 1);
  EXPECT_EQ(utf8_to_path(report->args[0]), launcher(QV_ONEFILE_SOUND));
  EXPECT_EQ(std::vector<std::string>(report->args.begin() + 1, report->args.end()), args);
  EXPECT_EQ(report->fields.at("argc"), std::to_string(args.size() + 1));
  EXPECT_EQ(utf8_to_path(report->fields.at("directory")), test_binary_folder());
  EXPECT_EQ(utf8_to_path(report->fields.at("argv0")), launcher(QV_ONEFILE_SOUND));
  const fs::path module = utf8_to_path(report->fields.at("module"));
  EXPECT_EQ(module.filename(), kModuleName);
  EXPECT_EQ(module.parent_path().parent_path(), s.path());
  EXPECT_EQ(module.parent_path().filename().native().rfind(native("onefile_"), 0), 0u);
  EXPECT_FALSE(fs::exists(module.parent_path()));
  EXPECT_TRUE(onefile_folders(s.path()).empty());
  EXPECT_EQ(run.out(), "");
}

TEST(Onefile, DamagedArchivesStartNoChild) {
  struct Case {
    const char* launcher;
    const char* message;
  } cases[] = {
      {QV_ONEFILE_BAD_SIGNATURE, "Error, couldn't find attached data header.\n"},
      {QV_ONEFILE_TRUNCATED, "Error, couldn't decode attached data.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    TempDir s;
    auto env = temp_env(s.path());
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
    LauncherRun run(launcher(c.launcher), {"x"}, env, s.path());
    EXPECT_EQ(run.wait(kLimit), 2);
    EXPECT_EQ(run.out(), c.message);
    EXPECT_FALSE(fs::exists(s.path() / "report")) << "a child ran";
    EXPECT_TRUE(onefile_folders(s.path()).empty());
  }
}

TEST(Onefile, AnEntryClimbingOutOfTheFolderWritesNothingOutside) {
  TempDir s;
  const fs::path temp = s.path() / "a" / "b";
  fs::create_directories(temp);
  auto env = temp_env(temp);
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  LauncherRun run(launcher(QV_ONEFILE_ESCAPE), {}, env, s.path());
  EXPECT_EQ(run.wait(kLimit), 2);
  const std::string err = run.err();
  EXPECT_EQ(err.rfind("Error, failed to open '", 0), 0u) << err;
  EXPECT_NE(err.find("..\\..\\x' for writing.\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(s.path() / "report"));
  EXPECT_FALSE(fs::exists(s.path() / "x"));
  EXPECT_FALSE(fs::exists(s.path() / "a" / "x"));
  EXPECT_FALSE(fs::exists(temp / "x"));
  EXPECT_TRUE(onefile_folders(temp).empty());
}

TEST(Onefile, TwoLaunchesAtOnceUseTwoFolders) {
  TempDir s;
  auto env = temp_env(s.path());
  env["QV_TEST_SLEEP_MS"] = "1500";
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report1");
  LauncherRun first(launcher(QV_ONEFILE_SOUND), {"one"}, env, s.path());
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report2");
  LauncherRun second(launcher(QV_ONEFILE_SOUND), {"two"}, env, s.path());
  const auto r1 = wait_for_report(first, s.path() / "report1", kLimit);
  const auto r2 = wait_for_report(second, s.path() / "report2", kLimit);
  ASSERT_TRUE(r1 && r2) << first.out() << first.err() << second.out() << second.err();
  EXPECT_NE(r1->fields.at("module"), r2->fields.at("module"));
  EXPECT_EQ(r1->args.back(), "one");
  EXPECT_EQ(r2->args.back(), "two");
  EXPECT_EQ(first.wait(kLimit), 0);
  EXPECT_EQ(second.wait(kLimit), 0);
  EXPECT_TRUE(onefile_folders(s.path()).empty());
}

TEST(Onefile, AParentIdThatIsNotOurParentMakesAParent) {
  // Our own test process is running but is another program; the other values are no process.
  for (const std::string& value :
       {std::to_string(own_pid()), std::string("abc"), std::string("99999999999999999999")}) {
    SCOPED_TRACE(value);
    TempDir s;
    auto env = temp_env(s.path());
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
    env["ZORVEK_ONEFILE_PARENT"] = value;
    LauncherRun run(launcher(QV_ONEFILE_SOUND), {"x"}, env, s.path());
    ASSERT_EQ(run.wait(kLimit), 0) << run.out() << run.err();
    const auto report = read_report(s.path() / "report");
    ASSERT_TRUE(report) << "the launcher did not unpack and run the module";
    EXPECT_EQ(report->args.back(), "x");
    EXPECT_TRUE(onefile_folders(s.path()).empty());
  }
}

// Ends a process outright, as "End process" or SIGKILL does, and waits until it is gone.
void kill_outright(long pid) {
#ifdef _WIN32
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return;
  ::TerminateProcess(h, 1);
  ::WaitForSingleObject(h, 10000);
  ::CloseHandle(h);
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_alive(pid) && std::chrono::steady_clock::now() < deadline) {
    ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);  // ours to reap, if it is our child
    std::this_thread::sleep_for(10ms);
  }
#endif
}

// A launcher killed outright (a crash, "End process tree") cannot remove its folder: the next
// start does, once no process of that run is left (its application may run on after the
// launcher alone was killed), and touches nothing else in the temporary folder.
TEST(Onefile, TheNextStartRemovesFoldersOfKilledRuns) {
  TempDir s;
  const fs::path temp = s.path() / "temp";
  fs::create_directories(temp);
  auto env = temp_env(temp);
  env["QV_TEST_SLEEP_MS"] = "60000";
  // Starts a run that sleeps; its module's report: the child's id and the folder.
  const auto sleeping_run = [&](const std::string& name) {
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / name);
    auto run = std::make_unique<LauncherRun>(launcher(QV_ONEFILE_SOUND), std::vector<std::string>{},
                                             env, s.path());
    const auto report = wait_for_report(*run, s.path() / name, kLimit);
    EXPECT_TRUE(report) << run->out() << run->err();
    return std::pair{std::move(run), report};
  };
  // The launcher and its application both killed.
  auto [killed_run, killed] = sleeping_run("report1");
  ASSERT_TRUE(killed);
  const fs::path killed_folder = utf8_to_path(killed->fields.at("module")).parent_path();
  killed_run.reset();  // the launcher first (the whole group on Linux)
  kill_outright(std::stol(killed->fields.at("pid")));
  ASSERT_TRUE(fs::exists(killed_folder));
  // The launcher alone killed: its application runs on from the folder.
  auto [orphaned_run, orphaned] = sleeping_run("report2");
  ASSERT_TRUE(orphaned);
  const long orphan = std::stol(orphaned->fields.at("pid"));
  struct OrphanGuard {
    long pid;
    ~OrphanGuard() { kill_outright(pid); }
  } guard{orphan};
  const fs::path orphan_folder = utf8_to_path(orphaned->fields.at("module")).parent_path();
#ifdef _WIN32
  orphaned_run.reset();  // ends the launcher only
#else
  ::kill(orphaned_run->pid(), SIGKILL);
  orphaned_run->wait(kLimit);
#endif
  ASSERT_TRUE(process_alive(orphan));

  // What is not a folder of a run that is over stays: a running process's, a link, a file,
  // other names.
  const std::string dead_pid = killed_folder.filename().string().substr(8).substr(
      0, killed_folder.filename().string().substr(8).find('_'));
  const std::vector<fs::path> kept_folders = {
      temp / ("onefile_" + std::to_string(own_pid()) + "_000001_keepkeepkee"),
      temp / "onefile_taken", temp / ("onefile_" + dead_pid + "_01234_short")};
  for (const fs::path& f : kept_folders) {
    fs::create_directories(f);
    write_file(f / "theirs.txt", "keep");
  }
  const fs::path kept_file = temp / ("onefile_" + dead_pid + "_000002_fileFILEfil");
  write_file(kept_file, "keep");
#ifndef _WIN32
  const fs::path link = temp / ("onefile_" + dead_pid + "_000003_linkLINKlin");
  fs::create_directory_symlink(kept_folders[1], link);
#endif

  env["QV_TEST_SLEEP_MS"] = "0";
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report3");
  {
    LauncherRun next(launcher(QV_ONEFILE_SOUND), {}, env, s.path());
    ASSERT_EQ(next.wait(kLimit), 0) << next.out() << next.err();
  }
  EXPECT_FALSE(fs::exists(killed_folder));
  EXPECT_TRUE(fs::exists(orphan_folder / kModuleName)) << "the running application's folder";
  for (const fs::path& f : kept_folders) EXPECT_EQ(read_file(f / "theirs.txt"), "keep") << f;
  EXPECT_EQ(read_file(kept_file), "keep");
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(link));
#endif

  // Once the application has ended too, the start after removes its folder.
  kill_outright(orphan);
  {
    LauncherRun next(launcher(QV_ONEFILE_SOUND), {}, env, s.path());
    ASSERT_EQ(next.wait(kLimit), 0) << next.out() << next.err();
  }
  EXPECT_FALSE(fs::exists(orphan_folder));
}

#ifndef _WIN32
TEST(Onefile, FolderGoesWhenTheParentIsInterruptedWhileTheChildRuns) {
  TempDir s;
  auto env = temp_env(s.path());
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  env["QV_TEST_SLEEP_MS"] = "60000";
  LauncherRun run(launcher(QV_ONEFILE_SOUND), {}, env, s.path());
  const auto report = wait_for_report(run, s.path() / "report", kLimit);
  ASSERT_TRUE(report) << run.out() << run.err();
  const long child = std::stol(report->fields.at("pid"));
  // Kills the child if the test fails before the launcher does.
  struct ChildGuard {
    long pid;
    ~ChildGuard() { ::kill(static_cast<pid_t>(pid), SIGKILL); }
  } guard{child};

  const fs::path folder = utf8_to_path(report->fields.at("module")).parent_path();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder must be private";
  EXPECT_EQ(read_file(folder / "sub" / "first.txt"),
            read_file(fs::path(QV_TEST_TOOLS_DIR) / "test_module.cpp"));
  EXPECT_TRUE(fs::exists(folder / "sub" / "tree" / "CMakeLists.txt"));

  ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
  // The parent gives the child 5 s, then ends it.
  ASSERT_TRUE(run.wait(20s));
  EXPECT_TRUE(WIFSIGNALED(run.raw_status()) && WTERMSIG(run.raw_status()) == SIGINT);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(process_alive(child));
}
#endif

// A temporary folder with non-ASCII letters: the module converts its own wide path, and a
// conversion through the C locale once stopped the program there.
TEST(Onefile, ATemporaryFolderWithNonAsciiLettersWorks) {
  TempDir s;
  const fs::path temp = s.path() / utf8_to_native("x \xC3\xBC \xE2\x82\xAC");
  fs::create_directories(temp);
  auto env = temp_env(temp);
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  LauncherRun run(launcher(QV_ONEFILE_SOUND), {"x"}, env, s.path());
  ASSERT_EQ(run.wait(kLimit), 0) << run.out() << run.err();
  const auto report = read_report(s.path() / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields.at("module_found"), "yes");
  EXPECT_EQ(utf8_to_path(report->fields.at("module")).parent_path().parent_path(), temp);
  EXPECT_TRUE(onefile_folders(temp).empty());
}

// The folder a run finds already there belongs to someone else: the run is refused and the
// folder keeps everything in it. A fresh folder is the run's own and goes at the end.
TEST(Onefile, OnlyAFolderThisRunCreatedIsRemoved) {
  const std::string archive = read_file(test_binary_folder() / QV_ONEFILE_SOUND_ARCHIVE);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                            archive.size());
  TempDir s;
  const fs::path taken = s.path() / "onefile_taken";
  fs::create_directory(taken);
  write_file(taken / "theirs.txt", "keep");
  {
    TargetFolder folder(taken);
    EXPECT_EQ(unpack_archive(bytes, folder, s.path()).code, 2);
    EXPECT_FALSE(folder.created());
  }
  EXPECT_EQ(read_file(taken / "theirs.txt"), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);

  const fs::path fresh = s.path() / "onefile_fresh";
  {
    TargetFolder folder(fresh);
    const UnpackResult r = unpack_archive(bytes, folder, s.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.event, 0);
    EXPECT_TRUE(folder.created());
    EXPECT_TRUE(fs::exists(fresh / kModuleName));
    EXPECT_TRUE(fs::exists(fresh / "sub" / "first.txt"));
  }
  EXPECT_FALSE(fs::exists(fresh));
}

#ifdef _WIN32
// A TMP longer than GetTempPathW takes makes it fail; an empty {TEMP} once put the folder in
// the root of the current drive. The user's own temporary folder takes its place; without one
// the launcher refuses.
TEST(Onefile, ATemporaryFolderTheSystemCannotNameNeverLeadsToTheDriveRoot) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  const fs::path own_temp = fs::path(local) / "Temp";
  const bool had_own_temp = fs::is_directory(own_temp);
  for (const bool with_own_temp : {false, true}) {
    SCOPED_TRACE(with_own_temp);
    if (!with_own_temp && had_own_temp) continue;  // cannot take the user's folder away
    if (with_own_temp) fs::create_directories(own_temp);
    TempDir s;
    const fs::path too_long = s.path() / std::string(315 - s.path().native().size(), 'x');
    auto env = temp_env(too_long);
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
    LauncherRun run(launcher(QV_ONEFILE_SOUND), {"x"}, env, s.path());
    const auto code = run.wait(kLimit);
    EXPECT_TRUE(onefile_folders(fs::current_path().root_path()).empty());
    if (!with_own_temp) {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(run.out(), "Error, couldn't find the temporary folder.\n");
      EXPECT_FALSE(fs::exists(s.path() / "report"));
      continue;
    }
    ASSERT_EQ(code, 0) << run.out() << run.err();
    const auto report = read_report(s.path() / "report");
    ASSERT_TRUE(report);
    const fs::path folder = utf8_to_path(report->fields.at("module")).parent_path();
    EXPECT_EQ(folder.parent_path(), own_temp);
    EXPECT_FALSE(fs::exists(folder));
  }
  if (!had_own_temp) fs::remove(own_temp);
}

// A pipe is flushed only when its reader has read everything: a launcher that flushed its
// error message hung when the reader waited for it to end first.
TEST(Onefile, AnErrorMessageIntoAPipeDoesNotWaitForTheReader) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &sa, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const fs::path exe = launcher(QV_ONEFILE_BAD_SIGNATURE);
  std::wstring line = *join_command_line({exe.wstring()});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &si, &pi));
  ::CloseHandle(write_end);
  ::CloseHandle(pi.hThread);
  const DWORD waited = ::WaitForSingleObject(pi.hProcess, 20000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the launcher waited for its reader";
  std::string out(256, '\0');
  DWORD got = 0;
  ::ReadFile(read_end, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  out.resize(got);
  EXPECT_EQ(out, "Error, couldn't find attached data header.\n");
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(read_end);
}
#endif

#ifndef _WIN32
// Reports the first thing created in a folder, so a test can act the moment unpacking starts.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  ~CreationWatch() { ::close(fd_); }
  bool wait(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_;
};

// Starts processes with a signal ignored, as nohup does.
class IgnoredWhileInScope {
 public:
  explicit IgnoredWhileInScope(int sig) : sig_(sig) { previous_ = ::signal(sig, SIG_IGN); }
  ~IgnoredWhileInScope() { ::signal(sig_, previous_); }
  IgnoredWhileInScope(const IgnoredWhileInScope&) = delete;
  IgnoredWhileInScope& operator=(const IgnoredWhileInScope&) = delete;

 private:
  int sig_;
  sighandler_t previous_;
};

bool ended_by(const LauncherRun& run, int sig) {
  return WIFSIGNALED(run.raw_status()) && WTERMSIG(run.raw_status()) == sig;
}

// A signal sent to the launcher alone (kill, a service manager) reaches the application,
// which gets the grace time to end on its own; one that ignores it is ended. The launcher
// then removes the folder and ends by the same signal.
TEST(Onefile, ASignalToTheLauncherAloneIsPassedOnToTheApplication) {
  // Ctrl+\ dumps core by default: none of the launcher's here.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    const char* module;  // QV_TEST_SIGNALS
    bool module_sees_it;
  } cases[] = {{SIGTERM, "record", true},
               {SIGINT, "record", true},
               {SIGHUP, "record", true},
               {SIGQUIT, "record", true},
               {SIGTERM, "ignore", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + " " + c.module);
    TempDir s;
    auto env = temp_env(s.path());
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
    env["QV_TEST_SLEEP_MS"] = "60000";
    env["QV_TEST_SIGNALS"] = c.module;
    LauncherRun run(launcher(QV_ONEFILE_SOUND), {}, env, s.path());
    const auto report = wait_for_report(run, s.path() / "report", kLimit);
    ASSERT_TRUE(report) << run.out() << run.err();
    const fs::path folder = utf8_to_path(report->fields.at("module")).parent_path();

    ASSERT_EQ(::kill(run.pid(), c.sig), 0);
    ASSERT_TRUE(run.wait(20s));
    EXPECT_TRUE(ended_by(run, c.sig)) << run.raw_status();
    EXPECT_EQ(output_in(s.path() / "report.signal"),
              c.module_sees_it ? std::to_string(c.sig) : std::string());
    EXPECT_TRUE(run.group_gone(2s)) << "the application outlived the launcher";
    EXPECT_FALSE(fs::exists(folder));
  }
}

// Ctrl+C reaches the whole group, at any moment of the start: before, during or after the
// unpacking, or while the child starts. Whatever the moment, nothing of the program may run
// on after the launcher has ended, and the folder must be gone.
TEST(Onefile, AGroupInterruptAtAnyMomentOfTheStartLeavesNothingBehind) {
  for (const int delay_ms : {-1, 0, 1, 2, 3, 5, 8, 12, 16, 24, 32, 48, 64, 96, 150}) {
    SCOPED_TRACE(delay_ms);
    TempDir s;
    auto env = temp_env(s.path());
    env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
    env["QV_TEST_SLEEP_MS"] = "60000";
    CreationWatch watch(s.path());
    LauncherRun run(launcher(QV_ONEFILE_MANY), {}, env, s.path());
    // -1: at once, before the unpacking; otherwise that long after the folder appeared.
    if (delay_ms >= 0) {
      ASSERT_TRUE(watch.wait(kLimit));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    ASSERT_EQ(::kill(-run.group(), SIGINT), 0);
    ASSERT_TRUE(run.wait(20s));
    EXPECT_TRUE(ended_by(run, SIGINT)) << run.raw_status() << run.out() << run.err();
    EXPECT_TRUE(run.group_gone(2s)) << "a child outlived the launcher";
    EXPECT_TRUE(onefile_folders(s.path()).empty());
  }
}

// Under nohup a hang-up reaches the group but was ignored on entry: launcher and application
// both run on.
TEST(Onefile, AHangUpIgnoredOnEntryStaysIgnored) {
  TempDir s;
  auto env = temp_env(s.path());
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  env["QV_TEST_SLEEP_MS"] = "60000";
  std::optional<LauncherRun> run;
  {
    IgnoredWhileInScope nohup(SIGHUP);
    run.emplace(launcher(QV_ONEFILE_SOUND), std::vector<std::string>{}, env, s.path());
  }
  const auto report = wait_for_report(*run, s.path() / "report", kLimit);
  ASSERT_TRUE(report) << run->out() << run->err();
  const long child = std::stol(report->fields.at("pid"));
  ASSERT_EQ(::kill(-run->group(), SIGHUP), 0);
  EXPECT_EQ(run->wait(500ms), std::nullopt) << "the launcher ended on a hang-up";
  EXPECT_TRUE(process_alive(child));

  ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
  ASSERT_TRUE(run->wait(20s));
  EXPECT_TRUE(ended_by(*run, SIGTERM));
  EXPECT_TRUE(run->group_gone(2s));
  EXPECT_TRUE(onefile_folders(s.path()).empty());
}

// An update that replaces the launcher's file while it unpacks: the child still starts, from
// the file this run was started from.
TEST(Onefile, ReplacingTheLauncherWhileItUnpacksDoesNotStopTheStart) {
  TempDir s;
  const fs::path exe = s.path() / "Quorvane";
  fs::copy_file(launcher(QV_ONEFILE_MANY), exe);
  const fs::path temp = s.path() / "temp";
  fs::create_directory(temp);
  auto env = temp_env(temp);
  env["QV_TEST_REPORT"] = path_to_utf8(s.path() / "report");
  CreationWatch watch(temp);
  LauncherRun run(exe, {"x"}, env, s.path());
  ASSERT_TRUE(watch.wait(kLimit));
  ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
  ASSERT_FALSE(fs::exists(s.path() / "report")) << "too late: the child already runs";
  write_file(s.path() / "update", "not a program");
  fs::rename(s.path() / "update", exe);
  ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);

  ASSERT_EQ(run.wait(kLimit), 0) << run.out() << run.err();
  const auto report = read_report(s.path() / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args.back(), "x");
  EXPECT_TRUE(onefile_folders(temp).empty());
}
#endif

}  // namespace
}  // namespace qv::onefile
