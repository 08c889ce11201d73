// A main window on stand-in services for the window tests: a temporary data folder, a
// scripted session, a desktop that records its boxes and a clock the test sets. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/testing/fake_environment.h"
#include "app/testing/temp_dir.h"
#include "telegram/testing/fake_telegram.h"
#include "telegram/worker.h"
#include "ui/main_window.h"
#include "ui/testing/fake_desktop.h"
#include "ui/testing/fake_session.h"
#include "ui/widgets.h"
#include "ui/worker_session.h"

namespace qv {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
    env.variables["APPDATA"] = dir.path();
    paths = compute_app_paths(env);
    state = std::make_unique<State>(paths.state_path, AtomicWriteOptions{false});
    // Manual sends on the scripted session go through a real copy step, at the desktop's time.
    CopierOptions copying;
    copying.history_path = paths.history_path;
    copying.signal_writes.sync = false;
    copier = std::make_unique<SignalCopier>(*state, copying);
    session.copier = copier.get();
    session.clock = [this] { return desktop.now(); };
    session.default_out_dir = paths.default_common_dir;
  }
  ~WindowTest() override {
    app.reset();
    tk.reset();
  }

  static Provider provider(std::string id, std::string name, std::int64_t chat_id) {
    Provider p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.chat_id = chat_id;
    return p;
  }
  // Writes config.json before the window opens.
  void save_config(const Settings& s) { save_settings(paths.config_path, s, secrets); }
  Settings defaults() const { return default_config(paths); }

  MainWindow& open() {
    tk = std::make_unique<tk::Tk>();
    // A scaled screen as Windows has it at 125, 150 or 200 %: 96 dots per inch times the scale.
    if (screen_scale > 0) tk->call({"tk", "scaling", screen_scale * 96.0 / 72.0});
    app = std::make_unique<MainWindow>(*tk, WindowContext{paths, secrets, q, *state, *active,
                                                          desktop, shared_rules, start_report});
    history_drawn();
    return *app;
  }
  // Waits until the history and performance tabs show what the history file held when they
  // were last asked to redraw (the window reads it on a thread of its own).
  void history_drawn() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->history_redraw_pending() && std::chrono::steady_clock::now() < end) {
      tk->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Hands the window everything the session and the worker queued.
  void drain() { app->poll(); }
  // Drains the queue and runs due timers until `done` holds (at most 10 s: the worker answers
  // on its own thread).
  template <class Pred>
  bool until(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app->poll();
      tk->update();  // timers too: the automatic connection, the scans
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::string call(std::initializer_list<tk::Obj> words) { return tk->text(words); }
  std::string var(const std::string& name) { return tk->get_var(name); }
  // The values of a tree view row, as texts.
  std::vector<std::string> row(const std::string& tree, const std::string& iid) {
    return list_texts(tk->call({tree, "item", iid, "-values"}));
  }
  std::vector<std::string> children(const std::string& tree) {
    return list_texts(tk->call({tree, "children", ""}));
  }
  std::string log_pane() { return whole_text(*tk, MainWindow::LOG_TEXT); }
  void sign_in_as(const std::string& name) {
    session.answers["sign_in"] = [name] { return JobValue{name}; };
    app->account().sign_in();
    drain();
  }

  qv::TempDir dir;
  FakeEnvironment env;
  AppPaths paths;
  SecretStore secrets{dir / "secret.key"};
  UiQueue q;
  std::unique_ptr<State> state;
  std::unique_ptr<SignalCopier> copier;
  SessionFake session{q};
  Session* active = &session;
  CustomRulesStore* shared_rules = nullptr;  // null: the window keeps its own
  double screen_scale = 0;        // set: the screen's scaling (1.5 for 150 %) when the window opens
  DataFolderReport start_report;  // what the start found in the data folder
  DesktopFake desktop;
  std::unique_ptr<tk::Tk> tk;
  std::unique_ptr<MainWindow> app;
};

// The window on the real worker with the scripted Telegram client.
class LiveWindowTest : public WindowTest {
 protected:
  LiveWindowTest() {
    WorkerOptions o;
    o.clock = clock.fn();
    o.history_path = paths.history_path;
    o.default_out_dir = paths.default_common_dir;
    o.signal_writes.sync = false;
    worker = std::make_unique<TelegramWorker>(q, *state, rules, tg.factory(), o);
    worker_session = std::make_unique<WorkerSession>(*worker);
    active = worker_session.get();
    shared_rules = &rules;
  }
  ~LiveWindowTest() override {
    app.reset();
    worker_session.reset();
    worker.reset();
  }

  CustomRulesStore rules{dir / "custom_rules.json"};
  FakeTelegram tg;
  FakeClock clock{1'765'000'000.0};
  std::unique_ptr<TelegramWorker> worker;
  std::unique_ptr<WorkerSession> worker_session;
};

}  // namespace qv
