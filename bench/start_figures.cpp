// qv-start-bench: where the program's start goes and how soon its window is on the screen.
//
// First, the whole program as a user starts it: the real executable on a private X display,
// timed from the start of the process until its main window is mapped (the first paint), five
// times each for a fresh user (empty data folder) and a returning one (saved keys, two
// providers and a 90-day history of 45,000 rows); the median and the range are printed.
// Then the same start inside this process, step by step, to show where the time goes.
// Runs under a private Xvfb when no DISPLAY is set.
//
//   qv-start-bench [path/to/quorvane]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/secret_store.h"
#include "app/settings.h"
#include "app/testing/fake_environment.h"
#include "copier/state.h"
#include "history/history.h"
#include "telegram/custom_rules_store.h"
#include "telegram/ui_queue.h"
#include "ui/main_window.h"
#include "ui/testing/fake_desktop.h"
#include "ui/testing/fake_session.h"
#include "ui/testing/xvfb.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A data folder as a returning user leaves it: saved keys, two providers, 90 days of history.
void fill_returning_user(const fs::path& appdata) {
  qv::FakeEnvironment env;
  env.variables["APPDATA"] = appdata;
  const qv::AppPaths paths = qv::compute_app_paths(env);
  const qv::SecretStore secrets(paths.app_dir / "secret.key");
  qv::Settings cfg = qv::default_config(paths);
  cfg.api_id = "1234567";
  cfg.api_hash = "0123456789abcdef0123456789abcdef";
  cfg.phone = "+15550100";
  for (int i = 0; i < 2; ++i) {
    qv::Provider p;
    p.id = "aaaa000" + std::to_string(i);
    p.name = i == 0 ? "Gold Signals Pro" : "FX Daily";
    p.chat_id = -1001 - i;
    cfg.providers.push_back(p);
  }
  qv::save_settings(paths.config_path, cfg, secrets);
  std::ofstream out(paths.history_path, std::ios::binary);
  out << "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n";
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t uid = 0;
  for (int day = 89; day >= 0; --day) {
    const std::string date = qv::local_date_text(qv::local_reading(now - day * 86400.0));
    for (int i = 0; i < 500; ++i) {
      out << date << ",10:" << (i / 60 % 60 < 10 ? "0" : "") << i / 60 % 60 << ":"
          << (i % 60 < 10 ? "0" : "") << i % 60 << "," << ++uid << ","
          << (i % 2 ? "FX Daily" : "Gold Signals Pro") << ",XAUUSD,BUY,2650.0,2655.0,2640.0,"
          << "2670.0,2685.0,0.0,0.0,0.04\r\n";
    }
  }
}

// The main window of process `pid`'s program on the display: a mapped top-level window of
// class Quorvane (or Tk, for builds that did not name it).
bool window_shown(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return false;
  bool shown = false;
  for (unsigned int i = 0; i < count && !shown; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint) != 0) {
      const std::string cls = hint.res_class != nullptr ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
      XWindowAttributes a{};
      if ((cls == "Quorvane" || cls == "Tk") && XGetWindowAttributes(d, children[i], &a) != 0 &&
          a.map_state == IsViewable && a.width > 200) {
        shown = true;
      }
    }
  }
  if (children != nullptr) XFree(children);
  return shown;
}

// Milliseconds from spawning `exe` with APPDATA = appdata until its window shows.
double time_to_window(const std::string& exe, const fs::path& appdata) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) throw std::runtime_error("no display");
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("APPDATA=", 0) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back("APPDATA=" + appdata.string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    XCloseDisplay(d);
    throw std::runtime_error("cannot start " + exe);
  }
  double took = -1;
  while (ms_since(start) < 20'000) {
    if (window_shown(d)) {
      took = ms_since(start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  return took;
}

void print_runs(const char* who, std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  std::printf("  %-16s median %6.0f ms   (%.0f - %.0f ms, %zu runs)\n", who, runs[runs.size() / 2],
              runs.front(), runs.back(), runs.size());
}

// The start inside this process, step by step, as the program's entry runs it.
void steps(const fs::path& appdata, const char* who) {
  std::printf("\n%s, inside one process:\n", who);
  const auto step = [](const char* what, const std::function<void()>& fn) {
    const auto start = Clock::now();
    fn();
    std::printf("  %-44s %7.1f ms\n", what, ms_since(start));
  };
  const auto all = Clock::now();
  qv::FakeEnvironment env;
  env.variables["APPDATA"] = appdata;
  qv::AppPaths paths;
  step("data folder", [&] { paths = qv::compute_app_paths(env); });
  std::unique_ptr<qv::CustomRulesStore> rules;
  step("custom rules", [&] { rules = std::make_unique<qv::CustomRulesStore>(paths.custom_path); });
  std::unique_ptr<qv::tk::Tk> tk;
  step("Tcl/Tk interpreter", [&] { tk = std::make_unique<qv::tk::Tk>(); });
  std::unique_ptr<qv::State> state;
  step("state store", [&] { state = std::make_unique<qv::State>(paths.state_path); });
  const qv::SecretStore secrets(paths.app_dir / "secret.key");
  qv::UiQueue q;
  qv::SessionFake session(q);
  qv::DesktopFake desktop;
  desktop.clock =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::unique_ptr<qv::MainWindow> app;
  step("main window and its tabs", [&] {
    app = std::make_unique<qv::MainWindow>(
        *tk, qv::WindowContext{paths, secrets, q, *state, session, desktop, rules.get()});
  });
  for (const auto& [tab, took] : app->build_times())
    std::printf("    %-42s %7.1f ms\n", tab.c_str(), took);
  step("first paint", [&] {
    while (tk->text({"winfo", "ismapped", qv::MainWindow::kNotebook}) != "1") tk->update();
  });
  std::printf("  %-44s %7.1f ms\n", "total until the window is drawn", ms_since(all));
  app.reset();
  tk.reset();
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = argc > 1 ? argv[1] : QV_PLAIN_EXECUTABLE;
  const qv::PrivateDisplay display;
  const fs::path base = fs::temp_directory_path() / ("qv-start-bench-" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path returning = base / "returning";
  fs::create_directories(returning);
  fill_returning_user(returning);

  std::printf("From the start of %s until its window is drawn:\n", exe.c_str());
  std::vector<double> fresh_runs, returning_runs;
  for (int i = 0; i < 5; ++i) {
    const fs::path fresh = base / ("fresh" + std::to_string(i));
    fs::create_directories(fresh);
    fresh_runs.push_back(time_to_window(exe, fresh));
    returning_runs.push_back(time_to_window(exe, returning));
  }
  print_runs("fresh user", fresh_runs);
  print_runs("returning user", returning_runs);

  {
    const auto start = Clock::now();
    void* td = dlopen("libtdjson.so", RTLD_NOW | RTLD_LOCAL);
    std::printf("\nLoading the Telegram library on its own (dlopen): %.1f ms%s\n", ms_since(start),
                td != nullptr ? "" : " (not found on the library path)");
  }
  steps(base / "fresh-steps", "Fresh user");
  steps(returning, "Returning user");
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
