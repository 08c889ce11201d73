// The Telegram account tab: API keys, sign-in with phone, code and two-step password, the
// output folder, the age limit and auto start; saving those fields to the settings, and the
// automatic connection at start. The window hears of signing in and out through TabHost.
// GUI thread only.
#pragma once

#include <string>

#include "ui/tab_services.h"

namespace qv {

class AccountTab {
 public:
  static constexpr const char* kLogoutButton = ".nb.account.signin.logout";
  static constexpr const char* kSendCodeButton = ".nb.account.signin.send";
  static constexpr const char* kSignInButton = ".nb.account.signin.signin";
  static constexpr const char* kInstallEaButton = ".nb.account.mt.install";

  // Builds the tab into the frame `path`, filled from the settings.
  AccountTab(TabServices& services, TabHost& host, const std::string& path);
  AccountTab(const AccountTab&) = delete;
  AccountTab& operator=(const AccountTab&) = delete;

  // Saves the tab's fields; a changed output folder while copying restarts listening when
  // `restart` (starting to listen and closing pass false).
  void store_settings(bool restart = true);
  // Stores the settings when the folder field names another output folder than the settings.
  void apply_output_folder();
  // Connects with the saved keys; signed in, starts copying when the settings ask for it.
  void auto_connect();
  void send_code();
  void sign_in();
  void log_out();
  void browse_out();
  void open_api_site();
  // Puts QV_Receiver_EA into every MetaTrader terminal found and says where and what next.
  void install_ea();

 private:
  // Saves the fields and checks the API keys, telling the user when they are not usable.
  bool api_ok();
  // Shows the account signed in as `name` ("": signed out) and tells the window.
  void show_signed_in(const std::string& name);
  // While signed in: hears when Telegram ends the session, and then shows it signed out.
  void watch_session();
  // A sign-in request to Telegram is under way (`doing` says what) or has ended (""): the
  // account line and the status bar show it, and the sign-in buttons wait for its end, since
  // Telegram refuses a second one meanwhile.
  void show_request(const std::string& doing);
  // Ends the request with a failure: the account line shows the account as before, the log
  // says `what` failed and why, and the error box tells the user.
  void request_failed(const std::string& what, std::exception_ptr error);

  TabServices& s_;
  TabHost& host_;
  Commands commands_;
  bool watching_session_ = false;
  std::string account_line_;  // the account line before the request under way
};

}  // namespace qv
