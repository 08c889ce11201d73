// What every tab of the main window works with, owned by the window and outliving its tabs:
// the Tk interpreter, the desktop (boxes, choosers, the clock), the Telegram session and the
// jobs run on it, the settings, the custom rule set, the log and the data folder's paths.
// TabHost is what a tab may ask of the window itself (signing in, copying, the history).
// GUI thread only.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_paths.h"
#include "app/constants.h"
#include "app/secret_store.h"
#include "app/settings.h"
#include "parser/custom_format.h"
#include "telegram/custom_rules_store.h"
#include "telegram/job.h"
#include "ui/desktop.h"
#include "ui/session.h"
#include "ui/tk.h"
#include "ui/widgets.h"

namespace qv {

class WindowLog;

// Tcl commands that call C++ functions, removed from the interpreter with the list.
class Commands {
 public:
  explicit Commands(tk::Tk& tk) : tk_(tk) {}
  // Registers `fn`; returns the command's name.
  std::string add(std::function<void()> fn);
  std::string add(tk::Tk::Callback fn);

 private:
  tk::Tk& tk_;
  std::vector<tk::Command> list_;
};

// Where a job's failure is shown: the window the box belongs to, its title, and the words
// before the failure's text.
struct ErrorBox {
  std::string parent = ".";
  std::string title = std::string(kAppName);
  std::string lead;
};

// Jobs on the Telegram session, answered on the GUI thread.
class Jobs {
 public:
  using Ok = std::function<void(const JobValue&)>;
  using Err = std::function<void(std::exception_ptr)>;
  using Submit = std::function<JobHandle(OnDone)>;

  Jobs(Session& session, Desktop& desktop) : session_(session), desktop_(desktop) {}
  // Submits a job; `ok` or `err` (else the error box) runs on the GUI thread when it ends.
  void run(const Submit& submit, Ok ok = {}, Err err = {});
  // The session's text for the failure in an error box; nothing for one not to be shown.
  void show_error(std::exception_ptr error, const ErrorBox& box = {});

 private:
  Session& session_;
  Desktop& desktop_;
};

// The settings as the window holds them, saved to config.json on request.
class WindowSettings {
 public:
  WindowSettings(const AppPaths& paths, const SecretStore& secrets, WindowLog& log)
      : paths_(paths), secrets_(secrets), log_(log) {}
  Settings& values() { return values_; }
  const Settings& values() const { return values_; }
  // Saves the settings; a failure is logged and the next change tries again. Nothing is saved
  // once lock() was called.
  void save();
  // Keeps the file on disk as it is from now on (it could not be read nor kept aside).
  void lock() { locked_ = true; }
  // The configured provider of that exact name, or null.
  const Provider* provider_named(std::string_view name) const;

 private:
  const AppPaths& paths_;
  const SecretStore& secrets_;
  WindowLog& log_;
  Settings values_;
  bool locked_ = false;
};

// What a tab may ask of the window: the state of the account and of copying, and the actions
// that belong to the whole window.
class TabHost {
 public:
  virtual bool signed_in() const = 0;
  virtual bool listening() const = 0;
  // Where the listener writes while it listens, as it reported when it started.
  virtual std::optional<std::filesystem::path> copy_folder() const = 0;
  // Tells the user to sign in first and shows the account tab; true when not signed in.
  virtual bool need_signin() = 0;
  // Copies the account tab's fields into the settings and saves them, so that what the user
  // typed there is what the next step uses (a changed output folder while copying restarts
  // listening).
  virtual void store_settings() = 0;
  virtual void start_listening() = 0;
  // While listening: logs `why` and starts listening again with the current settings.
  virtual void restart_listening(const std::string& why) = 0;
  // The account tab's news: signed in or out; whether Telegram ended copying too; whether a
  // request to connect or sign in is under way.
  virtual void signed_in_changed(bool signed_in) = 0;
  virtual void connecting(bool underway) = 0;
  virtual void listening_ended() = 0;
  // The provider list changed: tabs offering a provider choice refresh it.
  virtual void providers_changed() = 0;
  // Reads the history again off this thread and redraws the tabs that show it.
  virtual void reread_history() = 0;

 protected:
  ~TabHost() = default;
};

struct TabServices {
  tk::Tk& tk;
  Desktop& desktop;
  Session& worker;
  const AppPaths& paths;
  WindowSettings& settings;
  CustomRulesStore& rules;
  Jobs& jobs;
  WindowLog& log;

  std::string var(const std::string& name) const { return tk.get_var(name); }
  void set_var(const std::string& name, std::string_view value) { tk.set_var(name, value); }
  // Saves and publishes `rules`. A file that cannot be written keeps the published set as it
  // was: the tab's message line `line` and the log say why, and the result is false.
  bool save_rules(CustomRules changed, const MessageLine& line);
};

// A printable form of an error: its kind and its message.
std::string error_kind_and_message(std::exception_ptr error);

}  // namespace qv
