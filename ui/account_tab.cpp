/*
 * Builds the account tab's Tk widgets, binds them to Tk variables seeded from the settings, and
 * turns presses into settings saves or Telegram requests. Field values live in Tk variables read
 * through s_.var, and store_settings copies them, trimmed and corrected, into the settings and
 * saves the file. Telegram requests run as jobs on the worker's session: show_request marks one as
 * under way and afterwards puts back the account line, and show_signed_in publishes the outcome to
 * the host. A signed-in outcome starts watch_session, which waits for the session to end. Each
 * widget command is a callback registered in commands_, and each callback captures this.
 */
#include "ui/account_tab.h"

#include <algorithm>
#include <filesystem>

#include "app/constants.h"
#include "app/text.h"
#include "ui/ea_install.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_log.h"
#include "ui/window_vars.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Opened by the link in the keys frame; when no browser opens, it is copied to the clipboard and
// written to the log instead.
constexpr const char* kApiSite = "https://my.telegram.org";

// Job results carry the account name as a string; any other alternative yields an empty name,
// which callers read as no account signed in.
std::string display_name(const JobValue& value) {
  if (const auto* name = std::get_if<std::string>(&value)) return *name;
  return {};
}

}  // namespace

AccountTab::AccountTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host), commands_(services.tk) {
  const Settings& cfg = s_.settings.values();
  const auto set_var = [this](const std::string& name, std::string_view value) {
    s_.set_var(name, value);
  };
  // Seeds every Tk variable the widgets bind to before the widgets exist, so each field opens
  // showing the saved value; the code and password fields start empty.
  set_var(vars::kApiId, cfg.api_id);
  set_var(vars::kApiHash, cfg.api_hash);
  set_var(vars::kPhone, cfg.phone);
  set_var(vars::kCode, "");
  set_var(vars::kPwd, "");
  set_var(vars::kAcct, "Not signed in");
  set_var(vars::kOut, cfg.output_dir);
  set_var(vars::kAge, std::to_string(cfg.max_age_sec));
  set_var(vars::kAutostart, cfg.auto_start ? "1" : "0");
  auto& t = s_.tk;
  // Runs "grid w -row r -column c" with any extra option pairs appended: grid(x, 0, 1, {"-sticky",
  // "w"}) becomes "grid x -row 0 -column 1 -sticky w".
  const auto grid = [&t](const std::string& w, int row, int col,
                         std::initializer_list<tk::Obj> more = {}) {
    std::vector<tk::Obj> words = {"grid", w, "-row", row, "-column", col};
    words.insert(words.end(), more.begin(), more.end());
    t.call(words);
  };
  const auto label = [&t](const std::string& w, const std::string& text) {
    t.call({"ttk::label", w, "-text", text});
  };
  const auto hint = [&t](const std::string& w, const std::string& text) {
    t.call({"ttk::label", w, "-text", text, "-foreground", style::kHint});
  };

  // Telegram API keys.
  const std::string keys = tab + ".keys";
  t.call({"ttk::labelframe", keys, "-text", "Telegram API keys", "-padding", 10});
  t.call({"pack", keys, "-fill", "x"});
  label(keys + ".l_id", "API ID");
  grid(keys + ".l_id", 0, 0, {"-sticky", "w"});
  t.call({"ttk::entry", keys + ".id", "-textvariable", vars::kApiId, "-width", 20});
  grid(keys + ".id", 0, 1, {"-sticky", "w", "-padx", 6});
  label(keys + ".l_hash", "API hash");
  grid(keys + ".l_hash", 1, 0, {"-sticky", "w", "-pady", 4});
  // -show draws a bullet for each character, so the hash is hidden on screen while the variable
  // still holds the real text.
  t.call({"ttk::entry", keys + ".hash", "-textvariable", vars::kApiHash, "-width", 40, "-show",
          "\u2022"});
  grid(keys + ".hash", 1, 1, {"-sticky", "w", "-padx", 6});
  t.call({"ttk::label", keys + ".link", "-text",
          "Get your API ID and API hash at my.telegram.org \u2192 \"API development tools\"",
          "-foreground", style::kLink, "-cursor", "hand2"});
  grid(keys + ".link", 0, 2, {"-rowspan", 2, "-padx", 16});
  // A label has no -command option, so the click is bound as a mouse event that runs a registered
  // callback.
  t.call({"bind", keys + ".link", "<Button-1>", commands_.add([this] { open_api_site(); })});

  // Sign in.
  const std::string si = tab + ".signin";
  t.call({"ttk::labelframe", si, "-text", "Sign in", "-padding", 10});
  t.call({"pack", si, "-fill", "x", "-pady", 10});
  label(si + ".l_phone", "Phone number");
  grid(si + ".l_phone", 0, 0, {"-sticky", "w"});
  t.call({"ttk::entry", si + ".phone", "-textvariable", vars::kPhone, "-width", 20});
  grid(si + ".phone", 0, 1, {"-sticky", "w", "-padx", 6});
  // The button gets a fixed path constant instead of one built from tab, so show_request can
  // disable it by name.
  t.call({"ttk::button", kSendCodeButton, "-text", "Send code", "-command",
          commands_.add([this] { send_code(); })});
  grid(kSendCodeButton, 0, 2, {"-sticky", "w"});
  hint(si + ".h_phone", "e.g. +9665XXXXXXXX");
  grid(si + ".h_phone", 0, 3, {"-sticky", "w", "-padx", 8});
  label(si + ".l_code", "Login code");
  grid(si + ".l_code", 1, 0, {"-sticky", "w", "-pady", 4});
  t.call({"ttk::entry", si + ".code", "-textvariable", vars::kCode, "-width", 20});
  grid(si + ".code", 1, 1, {"-sticky", "w", "-padx", 6});
  hint(si + ".h_code", "arrives in your Telegram app");
  grid(si + ".h_code", 1, 3, {"-sticky", "w", "-padx", 8});
  label(si + ".l_pwd", "2-step password");
  grid(si + ".l_pwd", 2, 0, {"-sticky", "w"});
  t.call({"ttk::entry", si + ".pwd", "-textvariable", vars::kPwd, "-width", 20, "-show", "\u2022"});
  grid(si + ".pwd", 2, 1, {"-sticky", "w", "-padx", 6});
  hint(si + ".h_pwd", "only if you use one");
  grid(si + ".h_pwd", 2, 3, {"-sticky", "w", "-padx", 8});
  t.call({"ttk::button", kSignInButton, "-text", "Sign in", "-command",
          commands_.add([this] { sign_in(); })});
  grid(kSignInButton, 3, 1, {"-sticky", "w", "-padx", 6, "-pady", 6});
  // The account line is bound to kAcct, so every set_var of kAcct from show_request or
  // show_signed_in redraws it.
  t.call({"ttk::label", si + ".acct", "-textvariable", vars::kAcct, "-font", style::bold_font()});
  // A two-element -pady list puts 6 pixels above the line and none below it.
  grid(si + ".acct", 4, 0, {"-columnspan", 3, "-sticky", "w", "-pady", tk::Obj::list({6, 0})});
  // The button starts disabled; show_signed_in enables it through kLogoutButton once an account
  // name arrives.
  t.call({"ttk::button", si + ".logout", "-text", "Log out", "-state", "disabled", "-command",
          commands_.add([this] { log_out(); })});
  grid(si + ".logout", 4, 3, {"-sticky", "e"});

  // MetaTrader connection.
  const std::string mt = tab + ".mt";
  t.call({"ttk::labelframe", mt, "-text", "MetaTrader connection (MT4 & MT5)", "-padding", 10});
  t.call({"pack", mt, "-fill", "x"});
  label(mt + ".l_out", "Common Files folder (shared by MT4 & MT5)");
  grid(mt + ".l_out", 0, 0, {"-sticky", "w"});
  t.call({"ttk::entry", mt + ".out", "-textvariable", vars::kOut, "-width", 70});
  grid(mt + ".out", 0, 1, {"-sticky", "ew", "-padx", 6});
  // A folder typed or pasted counts once the user leaves the field or presses Enter: the next
  // signal, manual or copied, goes there, and the search for answers follows it.
  const std::string apply_folder = commands_.add([this] { apply_output_folder(); });
  t.call({"bind", mt + ".out", "<FocusOut>", apply_folder});
  t.call({"bind", mt + ".out", "<Return>", apply_folder});
  // A window too narrow for the whole row narrows the folder field, so Browse and Default stay
  // in view; spare width goes to the empty last column, so the row keeps its look otherwise.
  t.call({"grid", "columnconfigure", mt, 1, "-weight", 1});
  t.call({"grid", "columnconfigure", mt, 4, "-weight", 1000});
  t.call({"ttk::button", mt + ".browse", "-text", "Browse", "-command",
          commands_.add([this] { browse_out(); })});
  grid(mt + ".browse", 0, 2);
  // The default folder goes into the field first and is then applied like a typed folder, so the
  // settings are saved only when it differs from the stored folder.
  t.call({"ttk::button", mt + ".default", "-text", "Default", "-command", commands_.add([this] {
            s_.set_var(vars::kOut, path_to_utf8(s_.paths.default_common_dir));
            apply_output_folder();
          })});
  grid(mt + ".default", 0, 3, {"-padx", 4});
  label(mt + ".l_age", "Ignore signals older than (sec)");
  grid(mt + ".l_age", 1, 0, {"-sticky", "w", "-pady", 4});
  t.call({"ttk::entry", mt + ".age", "-textvariable", vars::kAge, "-width", 8});
  grid(mt + ".age", 1, 1, {"-sticky", "w", "-padx", 6});
  // The checkbox writes "1" or "0" into kAutostart, which store_settings reads; saving on every
  // toggle keeps the file in step with the box.
  t.call({"ttk::checkbutton", mt + ".auto", "-text",
          "Start copying automatically when the app opens", "-variable", vars::kAutostart,
          "-command", commands_.add([this] { store_settings(); })});
  grid(mt + ".auto", 2, 1, {"-sticky", "w", "-padx", 6});
  t.call({"ttk::button", kInstallEaButton, "-text", "Install the expert advisor into MetaTrader",
          "-command", commands_.add([this] { install_ea(); })});
  grid(kInstallEaButton, 3, 1, {"-sticky", "w", "-padx", 6, "-pady", 4});

  // The login lives in the data folder, not beside the program (which may be unpacked anew
  // at every start): the footer says where.
  t.call({"ttk::label", tab + ".footer", "-text",
          "Your Telegram login is stored in 'quorvane.session' in " +
              path_to_utf8(s_.paths.app_dir) + ". Never share that file.",
          "-foreground", style::kWarning, "-wraplength", scaled(t, 1000), "-justify", "left"});
  t.call({"pack", tab + ".footer", "-anchor", "w", "-pady", 10});
}

void AccountTab::store_settings(bool restart) {
  Settings& cfg = s_.settings.values();
  // Kept before the fields overwrite it, so that a folder change can be detected after saving.
  const std::string folder_before = cfg.output_dir;
  cfg.api_id = std::string(trimmed(s_.var(vars::kApiId)));
  cfg.api_hash = std::string(trimmed(s_.var(vars::kApiHash)));
  cfg.phone = std::string(trimmed(s_.var(vars::kPhone)));
  const std::string out(trimmed(s_.var(vars::kOut)));
  // A blank field stores the default Common Files folder, but the field itself stays blank.
  cfg.output_dir = out.empty() ? path_to_utf8(s_.paths.default_common_dir) : out;
  // An age is taken only when typed_whole yields one, and it is raised to at least 10: "5" stores
  // 10, while text that yields nothing keeps the previous age. The field is then rewritten with
  // the stored age, so it never keeps showing an ignored value.
  if (const auto age = typed_whole(s_.var(vars::kAge))) {
    cfg.max_age_sec = std::max<std::int64_t>(10, *age);
  }
  s_.set_var(vars::kAge, std::to_string(cfg.max_age_sec));
  cfg.auto_start = s_.var(vars::kAutostart) == "1";
  // The file is saved before any restart, so the restarted listener sees the new folder.
  s_.settings.save();
  // Signals must go where the acknowledgements are looked for: the listener moves too.
  if (restart && cfg.output_dir != folder_before) {
    host_.restart_listening("Output folder changed - restarting listener.");
  }
}

// Compares the folder exactly as store_settings would store it, with blank meaning the default. A
// field left unchanged, or left blank while the settings already hold the default, therefore saves
// nothing and restarts nothing.
void AccountTab::apply_output_folder() {
  const std::string typed(trimmed(s_.var(vars::kOut)));
  const std::string folder = typed.empty() ? path_to_utf8(s_.paths.default_common_dir) : typed;
  if (folder != s_.settings.values().output_dir) store_settings();
}

void AccountTab::install_ea() {
  // The folder as typed: the terminals beside it are meant, saved or not.
  const std::string typed(trimmed(s_.var(vars::kOut)));
  // Both the default folder and the typed one are searched for terminals, so a folder that is
  // typed but not yet saved still counts.
  const std::vector<fs::path> roots =
      terminal_roots({s_.paths.default_common_dir, utf8_to_path(typed)});
  const std::vector<EaInstallation> done = install_expert_advisor(roots);
  size_t ok = 0;
  // An installation counts as successful when its error text is empty; one failure among three
  // terminals logs "2 of 3".
  for (const EaInstallation& i : done) ok += i.error.empty();
  s_.log.write("Expert advisor installed into " + std::to_string(ok) + " of " +
               std::to_string(done.size()) + " MetaTrader terminal(s).");
  s_.desktop.info(".", "Install the expert advisor", install_report(done, roots));
}

void AccountTab::open_api_site() {
  // A true return means a browser took the link; the fallback below runs only otherwise.
  if (s_.desktop.open_url(kApiSite)) return;
  // No browser to hand the link to: the address goes where the user can copy it.
  s_.tk.try_call({"clipboard", "clear"});
  s_.tk.try_call({"clipboard", "append", "--", kApiSite});
  s_.log.write(std::string("Open this address in your web browser: ") + kApiSite);
  s_.desktop.info(".", std::string(kAppName),
                  std::string("No web browser could be opened. Open this address in your "
                              "browser (it is also in the clipboard and in the log):\n\n") +
                      kApiSite);
}

void AccountTab::browse_out() {
  std::string typed(trimmed(s_.var(vars::kOut)));
  // The chooser opens in the folder, or the nearest parent of it that exists already.
  std::string start = path_to_utf8(s_.paths.app_dir);
  if (!typed.empty()) {
    std::error_code ec;
    // Walks upward through parent_path; the error_code overload makes is_directory return false
    // instead of throwing on a path it cannot read.
    for (fs::path p = utf8_to_path(typed); !p.empty(); p = p.parent_path()) {
      if (fs::is_directory(p, ec)) {
        start = path_to_utf8(p);
        break;
      }
      // A root is its own parent, so the walk stops there. A relative path such as
      // "relative/missing" instead ends at the empty path, leaving start at app_dir.
      if (p == p.parent_path()) break;
    }
  }
  // A cancelled chooser returns no value, and the field and settings stay untouched.
  if (auto chosen = s_.desktop.choose_folder(".", start)) {
    // In the system's own form: Tk answers "C:/Users/..." on Windows.
    s_.set_var(vars::kOut, path_to_utf8(utf8_to_path(*chosen).make_preferred()));
    store_settings();
  }
}

bool AccountTab::api_ok() {
  // Saves first, so the check and the request that follows both use the trimmed, stored values.
  store_settings();
  const Settings& cfg = s_.settings.values();
  const bool digits = !cfg.api_id.empty() && std::all_of(cfg.api_id.begin(), cfg.api_id.end(),
                                                         [](char c) { return is_digit(c); });
  // The ID must be non-empty and all digits, and the hash needs at least 20 code points: "12a"
  // fails the first test and "short" fails the second.
  if (!digits || code_point_count(cfg.api_hash) < 20) {
    s_.desktop.error(".", std::string(kAppName),
                     "Enter a valid API ID (numbers) and API hash first.");
    return false;
  }
  return true;
}

void AccountTab::show_signed_in(const std::string& name) {
  const bool signed_in = !name.empty();
  // The code and password are cleared on every change of account, so no secret stays in the fields
  // once a sign-in has finished or ended.
  s_.set_var(vars::kAcct, name.empty() ? "Not signed in" : "\u2714 Signed in as " + name);
  s_.set_var(vars::kCode, "");
  s_.set_var(vars::kPwd, "");
  host_.signed_in_changed(signed_in);
  // The logout button is enabled exactly when a name is shown.
  s_.tk.try_call({kLogoutButton, "state", signed_in ? "!disabled" : "disabled"});
  if (!name.empty()) s_.log.write("Signed in as " + name);
  // Only a signed-in result starts watching; showing the account as signed out never starts a
  // watch.
  if (signed_in) watch_session();
}

void AccountTab::watch_session() {
  // The flag allows a single session_end job at a time; a sign-in that happens while one is
  // pending adds no second job.
  if (watching_session_) return;
  watching_session_ = true;
  Session& w = s_.worker;
  s_.jobs.run([&w](OnDone done) { return w.session_end(std::move(done)); },
              [this](const JobValue&) {
                watching_session_ = false;
                host_.listening_ended();
                show_signed_in("");
              },
              [this](std::exception_ptr) { watching_session_ = false; });
}

void AccountTab::show_request(const std::string& doing) {
  const bool underway = !doing.empty();
  if (underway) {
    // Saves the current line so the end of the request can put it back; a success then overwrites
    // it through show_signed_in.
    account_line_ = s_.var(vars::kAcct);
    s_.set_var(vars::kAcct, doing);
  } else {
    s_.set_var(vars::kAcct, account_line_);  // until a result shows the account
  }
  // Both sign-in buttons are disabled while a request is under way, so invoking either one again
  // does nothing.
  for (const char* button : {kSendCodeButton, kSignInButton}) {
    s_.tk.try_call({button, "state", underway ? "disabled" : "!disabled"});
  }
  host_.connecting(underway);
}

void AccountTab::request_failed(const std::string& what, std::exception_ptr error) {
  // Ends the request first, so the account line returns to what it showed before the request.
  show_request("");
  const std::string text = s_.worker.friendly_error(error);
  // An empty friendly text logs only the action and a full stop, as in "No login code sent.".
  s_.log.write(what + (text.empty() ? std::string(".") : ": " + text));
  s_.jobs.show_error(error);
}

void AccountTab::auto_connect() {
  Session& w = s_.worker;
  show_request("Connecting to Telegram ...");
  s_.jobs.run(
      [this, &w](OnDone done) {
        const Settings& cfg = s_.settings.values();
        // The keys are read from the saved settings when the job callable runs, not captured when
        // the job is queued.
        return w.connect(cfg.api_id, cfg.api_hash, std::move(done));
      },
      [this](const JobValue& value) {
        show_request("");
        const std::string name = display_name(value);
        show_signed_in(name);
        const Settings& cfg = s_.settings.values();
        // Copying starts only when all three hold: a name came back, auto start is on, and at
        // least one provider is configured.
        if (!name.empty() && cfg.auto_start && !cfg.providers.empty()) host_.start_listening();
      },
      [this, &w](std::exception_ptr e) {
        show_request("");
        // A failed automatic connection is logged and never shown in a box; nothing is logged when
        // friendly_error gives no text.
        if (std::string text = w.friendly_error(e); !text.empty()) {
          s_.log.write("Auto-connect failed: " + text);
        }
      });
}

void AccountTab::send_code() {
  if (!api_ok()) return;
  const Settings& cfg = s_.settings.values();
  // Checks the saved, trimmed phone: " +15550100 " passes after trimming, while "1555" fails
  // because it lacks the leading "+".
  if (!cfg.phone.starts_with("+")) {
    s_.desktop.error(".", std::string(kAppName),
                     "Enter the phone number with country code, e.g. +9665XXXXXXXX");
    return;
  }
  Session& w = s_.worker;
  // Offline, Telegram may take its whole time-out to answer: the user sees it is under way.
  s_.log.write("Asking Telegram for a login code ...");
  show_request("Asking Telegram for a login code ...");
  s_.jobs.run(
      [&w, cfg](OnDone done) {
        return w.send_code(cfg.api_id, cfg.api_hash, cfg.phone, std::move(done));
      },
      [this](const JobValue& value) {
        show_request("");
        const std::string name = display_name(value);
        // A name means the session was already authorised: the window signs in and no code is
        // requested.
        if (!name.empty()) {
          show_signed_in(name);
          s_.desktop.info(".", std::string(kAppName), "Already signed in as " + name + ".");
        } else {
          s_.log.write("Login code sent: it arrives in your Telegram app.");
          s_.desktop.info(".", std::string(kAppName),
                          "Code sent. Check your Telegram app, type the code in 'Login "
                          "code' and click Sign in.");
        }
      },
      [this](std::exception_ptr e) { request_failed("No login code sent", e); });
}

void AccountTab::sign_in() {
  Session& w = s_.worker;
  s_.log.write("Signing in to Telegram ...");
  show_request("Signing in to Telegram ...");
  // The code and password are copied from the fields when the button is pressed; show_signed_in
  // clears the fields afterwards.
  s_.jobs.run([&w, code = s_.var(vars::kCode), pwd = s_.var(vars::kPwd)](
                  OnDone done) { return w.sign_in(code, pwd, std::move(done)); },
              [this](const JobValue& value) {
                show_request("");
                // A result without a name leaves the tab showing the account as signed out.
                show_signed_in(display_name(value));
              },
              [this](std::exception_ptr e) { request_failed("Not signed in", e); });
}

void AccountTab::log_out() {
  // Nothing is sent to Telegram unless the user confirms.
  if (!s_.desktop.ask_yes_no(".", std::string(kAppName), "Log this app out of Telegram?")) {
    return;
  }
  Session& w = s_.worker;
  s_.jobs.run([&w](OnDone done) { return w.log_out(std::move(done)); },
              [this](const JobValue&) {
                // Listening ends before the signed-out display, in the same order as the
                // session-end path in watch_session.
                host_.listening_ended();
                show_signed_in("");
                s_.log.write("Logged out of Telegram.");
              });
}

}  // namespace qv
