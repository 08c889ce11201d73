// The main window: the notebook of tabs, the status bar with the start/stop button, the log
// pane and daily log files, the bridge to the Telegram worker (jobs out, queue items in every
// 150 ms), the acknowledgement scan, and closing. Each tab is built by a method defined in its
// own file (account_tab.cpp, providers_tab.cpp, live_tab.cpp, ...); tabs.cpp lists them.
// GUI thread only: every method runs on the thread that owns the Tk interpreter.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_paths.h"
#include "app/secret_store.h"
#include "app/settings.h"
#include "bridge/ack_file.h"
#include "copier/state.h"
#include "history/history.h"
#include "parser/custom_format.h"
#include "telegram/custom_rules_store.h"
#include "telegram/ui_queue.h"
#include "ui/desktop.h"
#include "ui/session.h"
#include "ui/tk.h"

namespace qv {

class ProviderDialog;

// What the window works with; everything outlives the window.
struct WindowContext {
  const AppPaths& paths;
  const SecretStore& secrets;
  UiQueue& q;
  State& state_store;
  Session& worker;
  Desktop& desktop;
  // The rule set shared with the parser; null: the window keeps its own on CUSTOM_PATH.
  CustomRulesStore* rules = nullptr;
};

// One tab of the notebook: its caption and the method that builds it into the frame `path`.
struct TabEntry {
  const char* name;  // last part of the frame's widget path
  const char* caption;
  int padding;
  void (*build)(class MainWindow& app, const std::string& path);
};

// The tabs in notebook order.
const std::vector<TabEntry>& tab_entries();

class MainWindow {
 public:
  // Widget paths other parts of the program (tests, the screenshot tool) look at.
  static constexpr const char* NOTEBOOK = ".nb";
  static constexpr const char* STATUS_LABEL = ".status.lbl";
  static constexpr const char* START_BUTTON = ".status.start";
  static constexpr const char* LOG_TEXT = ".nb.live.logf.log";
  static constexpr const char* SIGNAL_TREE = ".nb.live.treef.tree";
  static constexpr const char* PROVIDER_TREE = ".nb.providers.tree";
  static constexpr const char* ACCOUNT_LOGOUT = ".nb.account.signin.logout";

  MainWindow(tk::Tk& tk, WindowContext ctx);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  tk::Tk& tk() { return tk_; }
  // How long each step of building the window took, in milliseconds, in order.
  const std::vector<std::pair<std::string, double>>& build_times() const { return build_times_; }
  WindowContext& context() { return ctx_; }

  // ---- window, jobs, log, status ----
  void save_cfg();
  // The configured provider of that exact name, or null.
  const Provider* provider_named(std::string_view name) const;
  using Ok = std::function<void(const JobValue&)>;
  using Err = std::function<void(std::exception_ptr)>;
  using Submit = std::function<JobHandle(OnDone)>;
  // Submits a job; `ok` or `err` (else the error box) runs on the GUI thread when it ends.
  void run_async(const Submit& submit, Ok ok = {}, Err err = {});
  void show_error(std::exception_ptr error);
  void log(const std::string& message);
  void poll();
  void prune_logs();
  void set_status();
  bool need_signin();
  void toggle_listening();
  void start_listening();
  void on_close();
  // Safe to call from any thread.
  void bring_to_front();

  // ---- account tab ----
  void build_account_tab(const std::string& path);
  // Saves the account tab's fields; a changed output folder while copying restarts listening
  // when `restart` (start_listening itself and closing pass false).
  void store_settings(bool restart = true);
  void browse_out();
  void open_api_site();
  bool api_ok();
  void on_signed_in(const std::string& name);
  // While signed in: hears when Telegram ends the session, and then shows it signed out.
  void watch_session();
  void auto_connect();
  void send_code();
  void sign_in();
  void log_out();

  // ---- providers tab ----
  void build_providers_tab(const std::string& path);
  void fill_providers();
  void copy_provider_field(const std::string& field);
  // Index into cfg.providers of the selected row, after telling the user when none is.
  std::optional<size_t> selected_provider();
  void add_provider();
  void edit_provider();
  void save_provider(const Provider& p);
  // Tells the user when another provider reaches the expert advisor under p's name.
  void warn_same_ea_name(const Provider& p);
  void toggle_provider();
  void remove_provider();
  void restart_if_running();
  // The open provider dialog, if any (tests drive it).
  ProviderDialog* provider_dialog() { return dialog_.get(); }

  // ---- live tab ----
  void build_live_tab(const std::string& path);
  void add_signal_row(const SignalRow& item);
  void insert_row(std::int64_t uid, std::vector<std::string> values);
  void poll_acks();
  void on_ack(const AckFields& record);
  void set_ea_cell(std::int64_t uid, const std::string& text);

  // ---- history and performance tabs (history_tab.cpp, profit_tab.cpp) ----
  // They install the redraw_history / redraw_profit hooks below.
  void build_history_tab(const std::string& path);
  std::string history_cutoff();
  void export_history();
  void build_profit_tab(const std::string& path);
  // Read the history file and redraw the tab (nothing before the tab exists).
  void refresh_history();
  void refresh_profit();
  // Reads the history file on a thread of its own, then redraws both tabs from it on this
  // one. A request while a read runs is served by one more read once it ends.
  void redraw_from_history_later();
  // Whether a read of redraw_from_history_later is running or still to be drawn.
  bool history_redraw_pending() const { return history_read_running_; }

  // ---- custom rule tabs (rule_tabs.cpp, custom_signal_tab.cpp) ----
  void build_custom_trigger_tab(const std::string& path);
  void build_custom_ignore_tab(const std::string& path);
  void build_rule_tab(const std::string& path, const std::string& kind, const std::string& title,
                      const std::string& blurb, const std::string& example);
  void build_custom_signal_tab(const std::string& path);
  void fmt_detect();
  void fmt_show_rows();
  void fmt_set_role(const std::string& role);
  void fmt_add();
  void fmt_refresh();
  void fmt_remove();
  void fmt_load();
  // The rule set the parser uses; rule changes go through it (saved, then published).
  CustomRulesStore& rules_store();
  // Saves and publishes `rules`. A file that cannot be written keeps the published set as it
  // was: the tab's message line `msg_var` and the log say why, and the result is false.
  bool save_rules(CustomRules rules, const std::string& msg_var);
  std::vector<DetectedNumber> fmt_rows;

  // ---- test and manual tabs (test_tab.cpp, manual_tab.cpp) ----
  void build_test_tab(const std::string& path);
  void test_parse();
  void build_manual_tab(const std::string& path);
  void refresh_manual_providers();
  std::optional<Provider> manual_provider();
  void manual_preview();
  void manual_send();

  // Registers `fn` as a Tcl command living as long as the window; returns its name.
  std::string command(std::function<void()> fn);
  std::string command(tk::Tk::Callback fn);
  // Text variables: the global Tcl variable behind a field.
  std::string var(const std::string& name) const { return tk_.get_var(name); }
  void set_var(const std::string& name, std::string_view value) { tk_.set_var(name, value); }

  Settings cfg;
  bool signed_in = false;
  bool listening = false;
  // The folder the listener reported writing to when listening started.
  std::optional<std::filesystem::path> copy_folder;
  bool watching_session_ = false;
  // Per signal number: terminal label -> (status, detail), in the order of first answer.
  std::map<std::int64_t, std::vector<std::pair<std::string, std::pair<std::string, std::string>>>>
      acks;
  // Per signal number: when its row was shown (Unix seconds).
  std::map<std::int64_t, double> awaiting;
  // Hooks of tabs built later (history, performance): redraw from the history's rows.
  std::function<void(const std::vector<HistoryRow>&)> redraw_profit;
  std::function<void(const std::vector<HistoryRow>&)> redraw_history;
  // The provider choices of later tabs, refreshed by fill_providers.
  std::vector<std::function<void()>> provider_choice_refreshers;

 private:
  void open_config();
  // Makes every tab caption fit a notebook `width` pixels wide.
  void fit_tab_captions(int width);
  int tab_padding_x() const;
  void set_window_icon();
  void install_context_menus();
  void context_menu(const std::string& widget, const std::string& x, const std::string& y);
  void select_all(const std::string& widget);
  void handle(UiItem& item);

  tk::Tk& tk_;
  WindowContext ctx_;
  std::vector<tk::Command> commands_;
  std::string menu_target_;
  // The context menu's entries: label and command name ("" for the separator).
  std::vector<std::pair<std::string, std::string>> menu_commands_;
  std::shared_ptr<ProviderDialog> dialog_;
  std::unique_ptr<CustomRulesStore> own_rules_;  // when the context brings none
  tk::Poster poster_;
  bool closed_ = false;
  bool built_ = false;
  std::uint64_t poll_timer_ = 0;
  std::uint64_t ack_timer_ = 0;
  std::uint64_t connect_timer_ = 0;
  std::uint64_t scroll_timer_ = 0;
  bool scroll_pending_ = false;
  bool log_dir_ready_ = false;
  bool history_read_running_ = false;
  bool history_read_again_ = false;
  // Dropped first when the window goes: a read that ends later finds no window to draw in.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread history_reader_;
  std::vector<std::pair<std::string, double>> build_times_;
  // The named font of the tab captions, its size as the theme gave it, the theme's caption
  // padding, and the notebook width the captions were last fitted to.
  static constexpr const char* TAB_FONT = "QvTabFont";
  int tab_font_size_ = 0;
  std::string tab_padding_;
  int fitted_width_ = 0;
  // Set when config.json could not be read: told once in a box after the window shows.
  std::string config_notice_;
  std::uint64_t notice_timer_ = 0;
  // The damaged settings file could not be moved aside: nothing may be saved over it.
  bool config_locked_ = false;

  friend class ProviderDialog;
};

// Variable names of the account tab's fields.
namespace vars {
inline const std::string api_id = "qv_api_id";
inline const std::string api_hash = "qv_api_hash";
inline const std::string phone = "qv_phone";
inline const std::string code = "qv_code";
inline const std::string pwd = "qv_pwd";
inline const std::string acct = "qv_acct";
inline const std::string out = "qv_out";
inline const std::string age = "qv_age";
inline const std::string autostart = "qv_auto";
inline const std::string status = "qv_status";
inline const std::string hist_summary = "qv_hist_summary";
inline const std::string hist_range = "qv_hist_range";
inline const std::string fmt_name = "qv_fmt_name";
inline const std::string fmt_sym = "qv_fmt_sym";
inline const std::string fmt_prov = "qv_fmt_prov";
inline const std::string fmt_msg = "qv_fmt_msg";
inline const std::string fmt_count = "qv_fmt_count";
inline const std::string test_prov = "qv_test_prov";
inline const std::string manual_prov = "qv_manual_prov";
inline const std::string manual_msg = "qv_manual_msg";
}  // namespace vars

// A printable form of an error: its kind and its message.
std::string error_kind_and_message(std::exception_ptr error);

}  // namespace qv
