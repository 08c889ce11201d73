// The main window: the notebook with one object per tab, the status bar with the start/stop
// button, the bridge to the Telegram worker (jobs out, queue items in every 150 ms), the
// settings file, the log, and closing. The history read (ui/history_reader.h), the caption
// fitting (ui/tab_captions.h) and the context menus (ui/context_menus.h) are objects of their
// own. The tabs see the window only through TabServices and TabHost (ui/tab_services.h).
// GUI thread only: every method runs on the thread that owns the Tk interpreter.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_paths.h"
#include "app/secret_store.h"
#include "app/settings.h"
#include "copier/data_folder_check.h"
#include "copier/state.h"
#include "history/history.h"
#include "telegram/custom_rules_store.h"
#include "telegram/ui_queue.h"
#include "ui/account_tab.h"
#include "ui/context_menus.h"
#include "ui/custom_signal_tab.h"
#include "ui/desktop.h"
#include "ui/history_reader.h"
#include "ui/history_tab.h"
#include "ui/live_tab.h"
#include "ui/manual_tab.h"
#include "ui/profit_tab.h"
#include "ui/providers_tab.h"
#include "ui/rule_tab.h"
#include "ui/session.h"
#include "ui/tab_captions.h"
#include "ui/tab_services.h"
#include "ui/tabs.h"
#include "ui/test_tab.h"
#include "ui/tk.h"
#include "ui/window_log.h"
#include "ui/window_vars.h"

namespace qv {

// What the window works with; everything outlives the window.
struct WindowContext {
  const AppPaths& paths;
  const SecretStore& secrets;
  UiQueue& q;
  State& state_store;
  Session& worker;
  Desktop& desktop;
  // The rule set shared with the parser; null: the window keeps its own on custom_path.
  CustomRulesStore* rules = nullptr;
  // What the start found in the data folder: its warnings are logged and shown in the box the
  // settings notice uses, its notes logged.
  DataFolderReport start_report = {};
};

class MainWindow : private TabHost {
 public:
  // Widget paths other parts of the program (tests, the screenshot tool) look at.
  static constexpr const char* kNotebook = ".nb";
  static constexpr const char* kStatusLabel = ".status.lbl";
  static constexpr const char* kStartButton = ".status.start";
  static constexpr const char* kLogText = LiveTab::kLogText;
  static constexpr const char* kSignalTree = LiveTab::kSignalTree;
  static constexpr const char* kProviderTree = ProvidersTab::kProviderTree;
  static constexpr const char* kAccountLogout = AccountTab::kLogoutButton;

  MainWindow(tk::Tk& tk, WindowContext ctx);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // The size the window opens at, for the screen's scaling (the minimum is `wm minsize`).
  std::pair<int, int> default_size() const { return default_size_; }

  // How long each step of building the window took, in milliseconds, in order.
  const std::vector<std::pair<std::string, double>>& build_times() const { return build_times_; }

  // The tabs.
  AccountTab& account() { return *account_; }
  ProvidersTab& providers() { return *providers_; }
  TestTab& test() { return *test_; }
  CustomSignalTab& custom_signals() { return *custom_signals_; }
  RuleTab& triggers() { return *triggers_; }
  RuleTab& ignores() { return *ignores_; }
  LiveTab& live() { return *live_; }
  HistoryTab& history() { return *history_; }
  ManualTab& manual() { return *manual_; }
  ProfitTab& profit() { return *profit_; }

  Settings& settings() { return settings_.values(); }
  // The rule set the parser uses; rule changes go through it (saved, then published).
  CustomRulesStore& rules_store() { return rules_; }
  void log(const std::string& message) { log_.write(message); }
  // Submits a job; `ok` or `err` (else the error box) runs on the GUI thread when it ends.
  void run_async(const Jobs::Submit& submit, Jobs::Ok ok = {}, Jobs::Err err = {}) {
    jobs_.run(submit, std::move(ok), std::move(err));
  }

  bool signed_in() const override { return signed_in_; }
  bool listening() const override { return listening_; }
  // Shows the status bar for that state (as the account and the listener report it).
  void set_copy_state(bool signed_in, bool listening);
  void start_listening() override;
  void toggle_listening();
  // Hands the window everything queued for it; runs every 150 ms by itself.
  void poll();
  // Read the history file and redraw its tabs at once, on this thread.
  void refresh_history();
  void refresh_profit();
  // Whether a read of the history is running or still to be drawn.
  // (The first read starts once the window is on the screen.)
  bool history_redraw_pending() const { return history_reader_.running() || first_shown_pending_; }
  void on_close();
  // Safe to call from any thread.
  void bring_to_front();

 private:
  // TabHost.
  std::optional<std::filesystem::path> copy_folder() const override { return copy_folder_; }
  bool need_signin() override;
  void store_settings() override { account_->store_settings(); }
  void restart_listening(const std::string& why) override;
  void signed_in_changed(bool signed_in) override;
  void connecting(bool underway) override;
  void listening_ended() override;
  void providers_changed() override;
  // Reads the history file on a thread of its own, then redraws both tabs from it on this
  // one (ui/history_reader.h).
  void reread_history() override;

  void build_tab(const TabEntry& tab, const std::string& path);
  // The window is on the screen for the first time: the history and the connection start.
  void first_shown();
  void set_status();
  // The default and minimum sizes of the window, for the screen's scaling.
  void set_window_sizes();
  void open_config();
  void set_window_icon();
  void handle(UiItem& item);

  tk::Tk& tk_;
  WindowContext ctx_;
  std::unique_ptr<CustomRulesStore> own_rules_;  // when the context brings none
  CustomRulesStore& rules_;
  WindowLog log_;
  WindowSettings settings_;
  Jobs jobs_;
  TabServices services_;
  Commands commands_;
  bool signed_in_ = false;
  bool listening_ = false;
  bool connecting_ = false;  // a request to connect or sign in is under way
  std::pair<int, int> default_size_;
  // The folder the listener reported writing to when listening started.
  std::optional<std::filesystem::path> copy_folder_;

  std::unique_ptr<AccountTab> account_;
  std::unique_ptr<ProvidersTab> providers_;
  std::unique_ptr<TestTab> test_;
  std::unique_ptr<CustomSignalTab> custom_signals_;
  std::unique_ptr<RuleTab> triggers_;
  std::unique_ptr<RuleTab> ignores_;
  std::unique_ptr<LiveTab> live_;
  std::unique_ptr<HistoryTab> history_;
  std::unique_ptr<ManualTab> manual_;
  std::unique_ptr<ProfitTab> profit_;

  std::unique_ptr<ContextMenus> context_menus_;
  std::unique_ptr<TabCaptions> tab_captions_;
  tk::Poster poster_;
  // Declared after the tabs it draws in: it goes first.
  HistoryReader history_reader_;
  bool closed_ = false;
  std::uint64_t poll_timer_ = 0;
  std::uint64_t connect_timer_ = 0;
  bool first_shown_pending_ = false;
  std::vector<std::pair<std::string, double>> build_times_;
  // Set when config.json could not be read: told once in a box after the window shows.
  std::string config_notice_;
  std::uint64_t notice_timer_ = 0;
};

}  // namespace qv
