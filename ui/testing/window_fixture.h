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
    env_.variables["APPDATA"] = dir_.path();
    paths_ = compute_app_paths(env_);
    state_ = std::make_unique<State>(paths_.state_path, AtomicWriteOptions{false});
    // Manual sends on the scripted session go through a real copy step, at the desktop's time.
    CopierOptions copying;
    copying.history_path = paths_.history_path;
    copying.signal_writes.sync = false;
    copier_ = std::make_unique<SignalCopier>(*state_, copying);
    session_.copier = copier_.get();
    session_.clock = [this] { return desktop_.now(); };
    session_.default_out_dir = paths_.default_common_dir;
  }
  ~WindowTest() override {
    app_.reset();
    tk_.reset();
  }

  static Provider provider(std::string id, std::string name, std::int64_t chat_id) {
    Provider p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.chat_id = chat_id;
    return p;
  }
  // Writes config.json before the window opens.
  void save_config(const Settings& s) { save_settings(paths_.config_path, s, secrets_); }
  Settings defaults() const { return default_config(paths_); }

  MainWindow& open() {
    tk_ = std::make_unique<tk::Tk>();
    // A scaled screen as Windows has it at 125, 150 or 200 %: 96 dots per inch times the scale.
    if (screen_scale_ > 0) tk_->call({"tk", "scaling", screen_scale_ * 96.0 / 72.0});
    app_ =
        std::make_unique<MainWindow>(*tk_, WindowContext{paths_, secrets_, q_, *state_, *active_,
                                                         desktop_, shared_rules_, start_report_});
    history_drawn();
    return *app_;
  }
  // Waits until the history and performance tabs show what the history file held when they
  // were last asked to redraw (the window reads it on a thread of its own).
  void history_drawn() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app_->history_redraw_pending() && std::chrono::steady_clock::now() < end) {
      tk_->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Hands the window everything the session and the worker queued.
  void drain() { app_->poll(); }
  // Drains the queue and runs due timers until `done` holds (at most 10 s: the worker answers
  // on its own thread).
  template <class Pred>
  bool until(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app_->poll();
      tk_->update();  // timers too: the automatic connection, the scans
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::string call(std::initializer_list<tk::Obj> words) { return tk_->text(words); }
  std::string var(const std::string& name) { return tk_->get_var(name); }
  // The values of a tree view row, as texts.
  std::vector<std::string> row(const std::string& tree, const std::string& iid) {
    return list_texts(tk_->call({tree, "item", iid, "-values"}));
  }
  std::vector<std::string> children(const std::string& tree) {
    return list_texts(tk_->call({tree, "children", ""}));
  }
  std::string log_pane() { return whole_text(*tk_, MainWindow::kLogText); }
  void sign_in_as(const std::string& name) {
    session_.answers["sign_in"] = [name] { return JobValue{name}; };
    app_->account().sign_in();
    drain();
  }

  qv::TempDir dir_;
  FakeEnvironment env_;
  AppPaths paths_;
  SecretStore secrets_{dir_ / "secret.key"};
  UiQueue q_;
  std::unique_ptr<State> state_;
  std::unique_ptr<SignalCopier> copier_;
  SessionFake session_{q_};
  Session* active_ = &session_;
  CustomRulesStore* shared_rules_ = nullptr;  // null: the window keeps its own
  double screen_scale_ = 0;  // set: the screen's scaling (1.5 for 150 %) when the window opens
  DataFolderReport start_report_;  // what the start found in the data folder
  DesktopFake desktop_;
  std::unique_ptr<tk::Tk> tk_;
  std::unique_ptr<MainWindow> app_;
};

// The window on the real worker with the scripted Telegram client.
class LiveWindowTest : public WindowTest {
 protected:
  LiveWindowTest() {
    WorkerOptions o;
    o.clock = clock_.fn();
    o.history_path = paths_.history_path;
    o.default_out_dir = paths_.default_common_dir;
    o.signal_writes.sync = false;
    worker_ = std::make_unique<TelegramWorker>(q_, *state_, rules_, tg_.factory(), o);
    worker_session_ = std::make_unique<WorkerSession>(*worker_);
    active_ = worker_session_.get();
    shared_rules_ = &rules_;
  }
  ~LiveWindowTest() override {
    app_.reset();
    worker_session_.reset();
    worker_.reset();
  }

  CustomRulesStore rules_{dir_ / "custom_rules.json"};
  FakeTelegram tg_;
  FakeClock clock_{1'765'000'000.0};
  std::unique_ptr<TelegramWorker> worker_;
  std::unique_ptr<WorkerSession> worker_session_;
};

}  // namespace qv
