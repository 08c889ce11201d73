/*
 * Builds the main window and connects the tabs to the copier. The constructor opens the settings,
 * sets styles, builds the status bar and notebook, then each tab from tab_entries, and starts the
 * timers; history reading and automatic sign-in wait for the first <Map> of the notebook. A 150 ms
 * poll drains the UI queue and dispatches callbacks, log lines and copied signals to the live tab.
 * The flags signed_in_, listening_ and connecting_ decide the status text and button label, while
 * starting and stopping run as jobs on the worker. Closing saves the settings, shuts the worker
 * down and sets closed_ so that later polls and posted tasks do nothing.
 */
#include "ui/main_window.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <typeinfo>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "copier/message_text.h"
#include "history/history.h"
#include "ui/provider_dialog.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window owns a rules store only when the context brings none; rules_ refers to whichever
// exists.
MainWindow::MainWindow(tk::Tk& tk, WindowContext ctx)
    : tk_(tk),
      ctx_(ctx),
      own_rules_(ctx.rules != nullptr ? nullptr
                                      : std::make_unique<CustomRulesStore>(ctx.paths.custom_path)),
      rules_(ctx.rules != nullptr ? *ctx.rules : *own_rules_),
      log_(tk, ctx.desktop, ctx.paths.log_dir),
      settings_(ctx.paths, ctx.secrets, log_),
      jobs_(ctx.worker, ctx.desktop),
      services_{tk, ctx.desktop, ctx.worker, ctx.paths, settings_, rules_, jobs_, log_},
      commands_(tk),
      poster_(tk.poster()),
      history_reader_(
          poster_, ctx.paths.history_path,
          [this] {
            // Tells the reader which views to build: history only when that tab exists, with its
            // cutoff, and profit only when its tab exists.
            return HistoryReader::Order{history_ != nullptr,
                                        history_ ? history_->cutoff() : std::string(),
                                        profit_ != nullptr};
          },
          [this](HistoryReader::Views views) {
            if (!views.error.empty()) log("Could not read the history: " + views.error);
            if (profit_) profit_->show(views.profit);
            if (history_) history_->show(std::move(views.history));
          }) {
  // Each timed call records the milliseconds since the previous step in build_times_ and restarts
  // the count; step_start is captured by reference, so timed is used only inside the constructor.
  auto step_start = std::chrono::steady_clock::now();
  const auto timed = [this, &step_start](std::string what) {
    const auto now = std::chrono::steady_clock::now();
    build_times_.emplace_back(std::move(what),
                              std::chrono::duration<double, std::milli>(now - step_start).count());
    step_start = now;
  };
  // Tk errors end up in the log; the destructor clears this sink because it captures this.
  tk_.set_error_sink([this](const std::string& what) { log("Window error: " + what); });

  // 1-3: title, icon, context menus, sizes.
  tk_.call({"wm", "title", ".",
            std::string(kAppName) + " " + std::string(kAppVersion) +
                "  -  Telegram \u2192 MT4 & MT5 signal copier"});
  set_window_icon();
  context_menus_ = std::make_unique<ContextMenus>(tk_, commands_);
  set_window_sizes();

  // 4-5: settings and state; the queue, the state store and the worker come with ctx.
  timed("title, icon, menus");
  open_config();
  log_.prepare_folder();
  log_.prune();
  timed("settings and old logs");

  // 6: styles.
  if (!tk_.try_call({"ttk::style", "theme", "use", "vista"})) {
    // The default theme stays.
  }
  tk_.call({"ttk::style", "configure", "Big.TButton", "-padding", tk::Obj::list({18, 8})});
  // Tree rows as tall as their text on a scaled screen too: Tk keeps 20 pixels whatever the
  // font.
  const int line = std::stoi(tk_.text({"font", "metrics", "TkDefaultFont", "-linespace"}));
  tk_.call(
      {"ttk::style", "configure", "Treeview", "-rowheight", std::max(scaled(tk_, 20), line + 2)});

  // 7: status bar.
  tk_.set_var(vars::kStatus, "Not connected");
  tk_.call({"ttk::frame", ".status", "-padding", 8});
  tk_.call({"pack", ".status", "-side", "bottom", "-fill", "x"});
  // The button first: a long status is cut at its end, it never pushes the button away.
  tk_.call({"ttk::button", kStartButton, "-text", "\u25b6  Start copying", "-style", "Big.TButton",
            "-command", commands_.add([this] { toggle_listening(); })});
  tk_.call({"pack", kStartButton, "-side", "right"});
  tk_.call({"ttk::label", kStatusLabel, "-textvariable", vars::kStatus, "-font", style::bold_font(),
            "-foreground", style::kStatusOff});
  tk_.call({"pack", kStatusLabel, "-side", "left"});

  // 8-9: separator and notebook.
  tk_.call({"ttk::separator", ".sep", "-orient", "horizontal"});
  tk_.call({"pack", ".sep", "-side", "bottom", "-fill", "x"});
  tk_.call({"ttk::notebook", kNotebook});
  tk_.call({"pack", kNotebook, "-side", "top", "-fill", "both", "-expand", 1, "-padx", 8, "-pady",
            tk::Obj::list({8, 0})});

  timed("styles, status bar, notebook");
  // 10: the tabs, in order.
  for (const TabEntry& tab : tab_entries()) {
    // The frame path is the notebook path plus the tab name, e.g. ".nb.live" for the live tab.
    const std::string path = std::string(kNotebook) + "." + tab.name;
    tk_.call({"ttk::frame", path, "-padding", tab.padding});
    tk_.call({kNotebook, "add", path, "-text", tab.caption});
    build_tab(tab, path);
    timed(std::string("tab \"") + std::string(trimmed(tab.caption)) + "\"");
  }
  // Done after the loop, once the tabs' widgets exist.
  log_.show_in(kLogText);
  tab_captions_ = std::make_unique<TabCaptions>(tk_, commands_, kNotebook, tab_entries());

  if (!config_notice_.empty()) log(config_notice_);
  // One box for everything the start found wrong with the data folder.
  std::string start_notice = config_notice_;
  for (const std::string& line : ctx_.start_report.warnings) {
    log(line);
    start_notice += (start_notice.empty() ? "" : "\n\n") + line;
  }
  for (const std::string& line : ctx_.start_report.notes) log(line);

  // 11-13: closing, timers; the history and the automatic connection once the window shows:
  // reading 90 days of history and starting the Telegram library would only delay the first
  // paint, which is what the user waits for.
  tk_.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", commands_.add([this] { on_close(); })});
  poll_timer_ = tk_.after(150ms, [this] { poll(); });
  // Set before the binding so first_shown runs its work once, however many <Map> events arrive.
  first_shown_pending_ = true;
  tk_.call({"bind", kNotebook, "<Map>", commands_.add([this] { first_shown(); })});
  if (!start_notice.empty()) {
    // Once the window is on the screen, so that the box has a window to belong to.
    notice_timer_ = tk_.after(0ms, [this, start_notice] {
      ctx_.desktop.error(".", std::string(kAppName), start_notice);
    });
  }
}

// At 100 % on a 1280 x 720 screen: min 1100 x 640, size min(1320, 1280) = 1280 by min(780, 720) =
// 720; on 1920 x 1080 the full 1320 x 780.
void MainWindow::set_window_sizes() {
  // 1320 x 780 and at least 1100 x 640 at 100 %, growing with the screen's scaling as the
  // fonts do, so that a scaled screen gets the same layout; never beyond the screen.
  const int screen_w = std::stoi(tk_.text({"winfo", "screenwidth", "."}));
  const int screen_h = std::stoi(tk_.text({"winfo", "screenheight", "."}));
  const int min_w = std::min(scaled(tk_, 1100), screen_w);
  const int min_h = std::min(scaled(tk_, 640), screen_h);
  const int w = std::max(min_w, std::min(scaled(tk_, 1320), screen_w));
  const int h = std::max(min_h, std::min(scaled(tk_, 780), screen_h));
  default_size_ = {w, h};
  tk_.call({"wm", "geometry", ".", std::to_string(w) + "x" + std::to_string(h)});
  tk_.call({"wm", "minsize", ".", min_w, min_h});
}

void MainWindow::first_shown() {
  // exchange returns the old value and clears the flag, so only the first call goes on.
  if (!std::exchange(first_shown_pending_, false)) return;
  tk_.call({"bind", kNotebook, "<Map>", ""});
  reread_history();
  const Settings& cfg = settings_.values();
  if (!cfg.api_id.empty() && !cfg.api_hash.empty()) {
    // Automatic connection only when an API id and hash are saved, 300 ms after the first paint.
    connect_timer_ = tk_.after(300ms, [this] { account_->auto_connect(); });
  }
}

void MainWindow::open_config() {
  // The damaged file keeps its content under a name with the local date and time.
  const LocalDateTime now = local_reading(ctx_.desktop.now());
  std::string stamp = local_date_text(now) + "-" + local_time_text(now);
  // Colons are not allowed in Windows file names, so they are removed from the stamp.
  std::erase(stamp, ':');
  SettingsFile file =
      open_settings(ctx_.paths.config_path, default_config(ctx_.paths), ctx_.secrets, stamp);
  settings_.values() = std::move(file.settings);
  // An undamaged file needs no notice.
  if (!file.damaged) return;
  const std::string name = path_to_utf8(ctx_.paths.config_path);
  if (!file.kept_as.empty()) {
    config_notice_ = "The settings file " + name + " could not be read. It was kept unchanged as " +
                     path_to_utf8(file.kept_as) + " and the program starts with default settings.";
  } else {
    // Saving now would write the defaults over the user's only copy.
    settings_.lock();
    config_notice_ = "The settings file " + name + " could not be read and could not be kept (" +
                     file.keep_error +
                     "). The program starts with default settings and saves none of them, so "
                     "the file stays as it is.";
  }
}

void MainWindow::build_tab(const TabEntry& tab, const std::string& path) {
  const std::string name = tab.name;
  TabServices& s = services_;
  TabHost& host = *this;
  // Unknown names build nothing; a tab pointer can stay null, which is why other methods test it
  // first.
  if (name == "account") {
    account_ = std::make_unique<AccountTab>(s, host, path);
  } else if (name == "providers") {
    providers_ = std::make_unique<ProvidersTab>(s, host, path);
  } else if (name == "test") {
    test_ = std::make_unique<TestTab>(s, path);
  } else if (name == "custom_signals") {
    custom_signals_ = std::make_unique<CustomSignalTab>(s, path);
  } else if (name == "custom_triggers") {
    triggers_ = std::make_unique<RuleTab>(s, RuleTab::Kind::kTrigger, path);
  } else if (name == "custom_ignores") {
    ignores_ = std::make_unique<RuleTab>(s, RuleTab::Kind::kIgnore, path);
  } else if (name == "live") {
    live_ = std::make_unique<LiveTab>(s, host, path);
  } else if (name == "history") {
    history_ = std::make_unique<HistoryTab>(s, host, path);
  } else if (name == "manual") {
    manual_ = std::make_unique<ManualTab>(s, host, path);
  } else if (name == "profit") {
    profit_ = std::make_unique<ProfitTab>(s, host, path);
  }
}

void MainWindow::providers_changed() {
  if (test_) test_->show_providers();
  if (custom_signals_) custom_signals_->show_providers();
  if (manual_) manual_->show_providers();
}

void MainWindow::refresh_history() {
  // Reads the history file at once on the GUI thread, unlike reread_history, which goes through
  // history_reader_.
  if (history_) history_->draw(history_read(ctx_.paths.history_path));
}

void MainWindow::refresh_profit() {
  if (profit_) profit_->draw(history_read(ctx_.paths.history_path));
}

void MainWindow::reread_history() {
  // Nothing to read when neither tab that shows history exists.
  if (!history_ && !profit_) return;
  history_reader_.read();
}

MainWindow::~MainWindow() {
  // Each timer captures this, so all are cancelled before the window goes.
  tk_.cancel(poll_timer_);
  tk_.cancel(connect_timer_);
  tk_.cancel(notice_timer_);
  tk_.set_error_sink({});
  if (providers_) providers_->close_dialog();
  log_.show_in("");
}

void MainWindow::handle(UiItem& item) {
  // Other item kinds are ignored.
  if (auto* cb = std::get_if<CallbackItem>(&item)) {
    if (cb->on_done) cb->on_done(cb->job);
  } else if (auto* l = std::get_if<LogItem>(&item)) {
    log(l->text);
  } else if (auto* s = std::get_if<SignalItem>(&item)) {
    if (live_) live_->add_signal_row(s->row);
  }
}

void MainWindow::poll() {
  // closed_ is checked before and after each item because a handler may close the window, and no
  // timer is set again after closing.
  if (closed_) return;
  for (UiItem& item : ctx_.q.drain()) {
    // One failing handler must not cost the others their turn nor stop the timer.
    try {
      handle(item);
    } catch (...) {
      // Logging can itself fail; that is swallowed so the loop goes on.
      try {
        log("Window error: " + error_kind_and_message(std::current_exception()));
      } catch (...) {
      }
    }
    if (closed_) return;
  }
  // Cancelling first keeps a direct call to poll from starting a second timer chain.
  tk_.cancel(poll_timer_);  // one chain of drains, however poll was called
  poll_timer_ = tk_.after(150ms, [this] { poll(); });
}

void MainWindow::set_copy_state(bool signed_in, bool listening) {
  signed_in_ = signed_in;
  listening_ = listening;
  set_status();
}

void MainWindow::signed_in_changed(bool signed_in) {
  signed_in_ = signed_in;
  set_status();
}

void MainWindow::connecting(bool underway) {
  connecting_ = underway;
  set_status();
}

void MainWindow::listening_ended() {
  listening_ = false;
  set_status();
}

void MainWindow::restart_listening(const std::string& why) {
  if (!listening_) return;
  log(why);
  start_listening();
}

void MainWindow::set_status() {
  std::string text = "Not connected", colour = style::kStatusOff, button = "\u25b6  Start copying";
  // Listening wins over signed in, which wins over connecting; otherwise "Not connected".
  if (listening_) {
    text = "\u25cf Copying signals";
    colour = style::kStatusCopying;
    button = "\u25a0  Stop copying";
  } else if (signed_in_) {
    text = "Connected - not copying";
    colour = style::kStatusConnected;
  } else if (connecting_) {
    text = "Connecting to Telegram ...";
    colour = style::kStatusConnected;
  }
  tk_.set_var(vars::kStatus, text);
  tk_.call({kStatusLabel, "configure", "-foreground", colour});
  tk_.call({kStartButton, "configure", "-text", button});
}

bool MainWindow::need_signin() {
  if (signed_in_) return false;
  ctx_.desktop.info(".", std::string(kAppName), "Sign in to Telegram first (tab 1).");
  // Shows the sign-in tab, the first in the notebook.
  tk_.call({kNotebook, "select", 0});
  return true;
}

void MainWindow::toggle_listening() {
  if (listening_) {
    // listening_ becomes false only when the worker reports the stop as done.
    jobs_.run([this](OnDone done) { return ctx_.worker.stop(std::move(done)); },
              [this](const JobValue&) {
                listening_ = false;
                set_status();
              });
  } else {
    start_listening();
  }
}

void MainWindow::start_listening() {
  if (need_signin()) return;
  // Settings are stored first so the worker starts with what the tabs show.
  account_->store_settings(false);
  jobs_.run(
      [this](OnDone done) {
        const Settings& cfg = settings_.values();
        return ctx_.worker.start(cfg.providers, cfg.output_dir, cfg.max_age_sec, std::move(done));
      },
      [this](const JobValue& value) {
        listening_ = true;
        // The worker may answer with the folder it writes to; it is kept in copy_folder_.
        if (const auto* folder = std::get_if<std::string>(&value))
          copy_folder_ = utf8_to_path(*folder);
        set_status();
        // Copied signals show up on the live tab: that is what the user wants to see now.
        tk_.call({kNotebook, "select", std::string(kNotebook) + ".live"});
      },
      [this](std::exception_ptr e) {
        listening_ = false;
        set_status();
        jobs_.show_error(e);
      });
}

void MainWindow::on_close() {
  if (closed_) return;
  // Asks only while copying; answering no leaves the window open.
  if (listening_ && !ctx_.desktop.ask_yes_no(".", std::string(kAppName),
                                             "Signals are being copied. Stop and close the app?")) {
    return;
  }
  account_->store_settings(false);
  try {
    JobHandle job = ctx_.worker.shutdown({});
    // Waits at most 5 s for the worker to shut down.
    if (job) job->wait_for(5s);
  } catch (...) {
    // Closing goes on whatever the worker says.
  }
  // Set before the teardown so a queued poll or bring_to_front task returns early.
  closed_ = true;
  providers_->close_dialog();
  live_->stop();
  log_.show_in("");
  tk_.try_call({"destroy", "."});
}

void MainWindow::bring_to_front() {
  try {
    // Posted to the GUI thread; topmost is set to force the window forward and cleared 300 ms
    // later so it does not stay above other windows.
    poster_.post([this] {
      if (closed_) return;
      tk_.try_call({"wm", "deiconify", "."});
      tk_.try_call({"raise", "."});
      tk_.try_call({"wm", "attributes", ".", "-topmost", 1});
      tk_.try_call({"focus", "-force", "."});
      tk_.after(300ms, [this] { tk_.try_call({"wm", "attributes", ".", "-topmost", 0}); });
    });
  } catch (...) {
  }
}

void MainWindow::set_window_icon() {
  // Without embedded logo data the platform's default icon stays.
  if (kAppLogoB64.empty()) return;
  try {
    tk_.call({"image", "create", "photo", "qv_logo", "-data", std::string(kAppLogoB64)});
    tk_.call({"wm", "iconphoto", ".", "-default", "qv_logo"});
  } catch (const tk::TkError&) {
    // The default icon stays.
  }
}

}  // namespace qv
