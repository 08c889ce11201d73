/*
 * Tests the account tab through the whole main window. Fields are set through Tk variables, and
 * widgets are driven by invoking them or by running their bound scripts. The results are read from
 * the settings, the saved config file, the log pane and the recorded dialog boxes. AccountTab
 * cases use WindowTest, where session_ answers are scripted and delivered by drain. AccountSignIn
 * cases use LiveWindowTest, where tg_ controls Telegram's answers and until polls for the outcome.
 * AccountSessionEnd runs one flow once for each way a session can end.
 */
#include <gtest/gtest.h>

#include "telegram/errors.h"
#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using AccountTab = WindowTest;
using AccountSignIn = LiveWindowTest;

// 32 characters, above api_ok's 20-code-point minimum, and distinctive enough to search for in the
// config file and the log.
const std::string kHash = "0123456789abcdef0123456789abcdef";
const std::string kSignIn = ".nb.account.signin";

// Writes the three key fields straight into their Tk variables, as typing would, without saving
// anything.
void type_keys(tk::Tk& tk, const std::string& id, const std::string& hash,
               const std::string& phone) {
  tk.set_var(vars::kApiId, id);
  tk.set_var(vars::kApiHash, hash);
  tk.set_var(vars::kPhone, phone);
}

TEST_F(AccountTab, StoreSettingsTrimsCorrectsAndSaves) {
  open();
  struct Case {
    const char* typed_age;
    std::int64_t stored;
  };
  // Each case writes an age and saves. "5" and "-3" are raised to 10 and " 42 " is trimmed to 42,
  // while "abc" and "4.5" keep the 42 stored before them, so the order of the cases matters.
  for (const Case& c :
       {Case{"5", 10}, Case{" 42 ", 42}, Case{"abc", 42}, Case{"4.5", 42}, Case{"-3", 10}}) {
    tk_->set_var(vars::kAge, c.typed_age);
    app_->account().store_settings();
    EXPECT_EQ(app_->settings().max_age_sec, c.stored) << c.typed_age;
    // The field is rewritten with the value that was stored, not left as typed.
    EXPECT_EQ(var(vars::kAge), std::to_string(c.stored)) << c.typed_age;
  }
  type_keys(*tk_, " 123 ", " " + kHash + " ", "  +15550100 ");
  // A blank folder field must store the default folder.
  tk_->set_var(vars::kOut, "   ");
  app_->account().store_settings();
  EXPECT_EQ(app_->settings().api_id, "123");
  EXPECT_EQ(app_->settings().api_hash, kHash);
  EXPECT_EQ(app_->settings().phone, "+15550100");
  EXPECT_EQ(app_->settings().output_dir, path_to_utf8(paths_.default_common_dir));
  EXPECT_EQ(var(vars::kOut), "   ");  // the field itself is left as typed
  // Reloaded from disk, to check that the save reached the file and not only memory.
  const Settings saved = load_settings(paths_.config_path, defaults(), secrets_);
  EXPECT_EQ(saved.api_hash, kHash);
  EXPECT_EQ(saved.max_age_sec, 10);
  // The hash is not in the file in the clear.
  EXPECT_EQ(qv::read_file(paths_.config_path).find(kHash), std::string::npos);
}

TEST_F(AccountTab, AutoStartCheckBoxSavesAtOnce) {
  open();
  // invoke toggles the checkbox and runs its command, as a click would.
  call({".nb.account.mt.auto", "invoke"});
  EXPECT_TRUE(load_settings(paths_.config_path, defaults(), secrets_).auto_start);
}

TEST_F(AccountTab, BrowseAndDefaultFillTheFolderField) {
  open();
#ifdef _WIN32
  // Tk's chooser answers with "/"; the field and the settings take the system's "\".
  desktop_.folder_choice = "C:/users/Jos\xC3\xA9/Common Files";
  const std::string chosen = "C:\\users\\Jos\xC3\xA9\\Common Files";
#else
  desktop_.folder_choice = "/srv/mt/Files";
  const std::string chosen = "/srv/mt/Files";
#endif
  // desktop_.folder_choice is what the folder chooser returns.
  call({".nb.account.mt.browse", "invoke"});
  EXPECT_EQ(var(vars::kOut), chosen);
  EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).output_dir, chosen);
  desktop_.folder_choice.reset();
  // Default fills the field and saves without any chooser.
  call({".nb.account.mt.default", "invoke"});
  EXPECT_EQ(var(vars::kOut), path_to_utf8(paths_.default_common_dir));
  EXPECT_EQ(app_->settings().output_dir, path_to_utf8(paths_.default_common_dir));
  EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).output_dir,
            path_to_utf8(paths_.default_common_dir));
}

// A folder typed or pasted into the field counts as soon as the user leaves the field or
// presses Enter, not only at Browse, Send code, Start or close.
TEST_F(AccountTab, ATypedFolderCountsOnceTheFieldIsLeft) {
  open();
  const std::string field = ".nb.account.mt.out";
  struct Case {
    const char* event;
    std::string typed, stored;
  };
  for (const Case& c : {Case{"<FocusOut>", "/srv/mt/one", "/srv/mt/one"},
                        Case{"<Return>", "  /srv/mt/two  ", "/srv/mt/two"},
                        Case{"<FocusOut>", "", path_to_utf8(paths_.default_common_dir)}}) {
    tk_->set_var(vars::kOut, c.typed);
    // The inner call returns the script bound to the event, and the outer call runs it in place of
    // a real focus change or key press.
    call({call({"bind", field, c.event})});
    EXPECT_EQ(app_->settings().output_dir, c.stored) << c.event << " " << c.typed;
    EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).output_dir, c.stored);
  }
}

TEST_F(AccountTab, SendCodeRefusesBadKeysAndPhonesBeforeAskingTelegram) {
  open();
  struct Case {
    std::string id, hash, phone, message;
  };
  // The first three cases fail api_ok; the last passes it and fails the phone check because "1555"
  // lacks the leading "+".
  for (const Case& c :
       {Case{"", kHash, "+1555", "Enter a valid API ID (numbers) and API hash first."},
        Case{"12a", kHash, "+1555", "Enter a valid API ID (numbers) and API hash first."},
        Case{"123", "short", "+1555", "Enter a valid API ID (numbers) and API hash first."},
        Case{"123", kHash, "1555",
             "Enter the phone number with country code, e.g. +9665XXXXXXXX"}}) {
    desktop_.boxes.clear();
    type_keys(*tk_, c.id, c.hash, c.phone);
    call({kSignIn + ".send", "invoke"});
    ASSERT_EQ(desktop_.boxes.size(), 1u) << c.id;
    EXPECT_EQ(desktop_.boxes[0].kind, "error");
    EXPECT_EQ(desktop_.boxes[0].title, "Quorvane");
    EXPECT_EQ(desktop_.boxes[0].text, c.message);
  }
  // None of the refused presses reached the session.
  EXPECT_TRUE(session_.calls.empty());
}

// Offline, Telegram takes up to its time-out to answer "Send code": meanwhile the tab, the
// status bar and the log say that it is under way, and the sign-in buttons wait for the end.
TEST_F(AccountTab, SendCodeShowsItIsUnderWayUntilTelegramAnswers) {
  open();
  type_keys(*tk_, "123", kHash, "+15550100");
  const std::string sent =
      "Code sent. Check your Telegram app, type the code in 'Login code' and click Sign in.";
  const std::string offline =
      "No connection to Telegram - check your internet connection and try again.";
  struct Case {
    std::function<JobValue()> answer;
    std::string logged, box;
  };
  // One answer succeeds with an empty value, meaning a code was sent; the other throws
  // NoConnection. Both must go through the same under-way state first.
  const Case cases[] = {
      {[] { return JobValue{}; }, "Login code sent: it arrives in your Telegram app.", sent},
      {[]() -> JobValue { throw NoConnection(); }, "No login code sent: " + offline, offline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // Answers are keyed by request name; setting one decides what the next send_code returns.
    session_.answers["send_code"] = c.answer;
    session_.calls.clear();
    desktop_.boxes.clear();
    call({kSignIn + ".send", "invoke"});
    EXPECT_EQ(var(vars::kAcct), "Asking Telegram for a login code ...");
    EXPECT_EQ(var(vars::kStatus), "Connecting to Telegram ...");
    EXPECT_NE(log_pane().find("  Asking Telegram for a login code ...\n"), std::string::npos);
    for (const std::string& button : {kSignIn + ".send", kSignIn + ".signin"}) {
      EXPECT_EQ(call({button, "instate", "disabled"}), "1") << button;
    }
    call({kSignIn + ".send", "invoke"});  // a second press asks nothing more
    EXPECT_EQ(session_.calls.size(), 1u);

    drain();  // Telegram answers
    // Neither answer carries a name, so the line goes back to what it showed before the request.
    EXPECT_EQ(var(vars::kAcct), "Not signed in");
    EXPECT_EQ(var(vars::kStatus), "Not connected");
    for (const std::string& button : {kSignIn + ".send", kSignIn + ".signin"}) {
      EXPECT_EQ(call({button, "instate", "disabled"}), "0") << button;
    }
    EXPECT_NE(log_pane().find("  " + c.logged + "\n"), std::string::npos);
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    EXPECT_EQ(desktop_.boxes[0].text, c.box);
  }
}

TEST_F(AccountTab, TheLinkOpensTheKeysPageInTheBrowser) {
  open();
  // bind with no script argument returns the script bound to the event, which is then run.
  const std::string script = call({"bind", ".nb.account.keys.link", "<Button-1>"});
  call({script});
  ASSERT_EQ(desktop_.opened_urls.size(), 1u);
  EXPECT_EQ(desktop_.opened_urls[0], "https://my.telegram.org");
}

TEST_F(AccountTab, WithoutABrowserTheLinkShowsItsAddress) {
  // Set before open, so the window is built with no browser available.
  desktop_.has_browser = false;
  open();
  call({call({"bind", ".nb.account.keys.link", "<Button-1>"})});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_NE(desktop_.boxes[0].text.find("https://my.telegram.org"), std::string::npos);
  // The address must be in the clipboard so the user can paste it.
  EXPECT_EQ(call({"clipboard", "get"}), "https://my.telegram.org");
  EXPECT_NE(log_pane().find("https://my.telegram.org"), std::string::npos);
}

// The folder chooser opens in the typed folder or the nearest parent of it that exists.
TEST_F(AccountTab, BrowseStartsInTheNearestExistingFolder) {
  open();
  // Only mt/Common exists; the deeper typed folders do not.
  fs::create_directories(dir_ / "mt" / "Common");
  struct Case {
    std::string typed, start;
  };
  // An existing folder starts the chooser there, and a missing one two levels below starts it at
  // mt/Common. A blank field, or a relative path with no existing ancestor, starts it at app_dir.
  for (const Case& c :
       {Case{path_to_utf8(dir_ / "mt" / "Common"), path_to_utf8(dir_ / "mt" / "Common")},
        Case{path_to_utf8(dir_ / "mt" / "Common" / "Files" / "deeper"),
             path_to_utf8(dir_ / "mt" / "Common")},
        Case{"", path_to_utf8(paths_.app_dir)},
        Case{"relative/missing", path_to_utf8(paths_.app_dir)}}) {
    tk_->set_var(vars::kOut, c.typed);
    call({".nb.account.mt.browse", "invoke"});
    // folder_starts records the start folder of each chooser opened.
    ASSERT_FALSE(desktop_.folder_starts.empty());
    EXPECT_EQ(desktop_.folder_starts.back(), c.start) << c.typed;
  }
}

TEST_F(AccountTab, LogOutOnlyWhileSignedIn) {
  open();
  EXPECT_EQ(call({MainWindow::kAccountLogout, "instate", "disabled"}), "1");
  sign_in_as("Ann");
  EXPECT_EQ(call({MainWindow::kAccountLogout, "instate", "disabled"}), "0");
  // The answer given to the logout confirmation.
  desktop_.yes_no_answers = {true};
  call({MainWindow::kAccountLogout, "invoke"});
  // Lets the logout job finish, so its result reaches the window.
  drain();
  EXPECT_EQ(call({MainWindow::kAccountLogout, "instate", "disabled"}), "1");
}

TEST_F(AccountTab, TheFooterSaysWhereTheLoginIsKept) {
  open();
  EXPECT_EQ(call({".nb.account.footer", "cget", "-text"}),
            "Your Telegram login is stored in 'quorvane.session' in " +
                path_to_utf8(paths_.app_dir) + ". Never share that file.");
}

TEST_F(AccountTab, HintsLineUpWithTheirFields) {
  open();
  for (const char* hint : {".h_phone", ".h_code", ".h_pwd"}) {
    const std::string w = kSignIn + hint;
    // grid info returns a dictionary; its -sticky entry must be "w" for each hint.
    EXPECT_EQ(tk_->text({"dict", "get", tk_->call({"grid", "info", w}), "-sticky"}), "w") << hint;
  }
}

TEST_F(AccountTab, NoAutomaticConnectionWithoutSavedKeys) {
  open();
  // Runs the event loop for about 400 ms (40 × 10 ms), time enough for an automatic connection to
  // have made a call if one were going to.
  for (int i = 0; i < 40; ++i) {
    tk_->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(session_.calls.empty());
}

TEST_F(AccountSignIn, CodeThenTwoStepPasswordSignsIn) {
  // With a password set, the right code alone is not enough to sign in.
  tg_.set_password("hunter2");
  open();
  // The phone is typed with spaces; codes_sent below shows that Telegram received it trimmed.
  type_keys(*tk_, "123", kHash, " +15550100 ");
  call({kSignIn + ".send", "invoke"});
  ASSERT_TRUE(until([&] { return !desktop_.boxes.empty(); }));
  EXPECT_EQ(desktop_.boxes.back().text,
            "Code sent. Check your Telegram app, type the code in 'Login code' and click Sign in.");
  EXPECT_EQ(tg_.codes_sent(), std::vector<std::string>{"+15550100"});

  // A wrong code first.
  tk_->set_var(vars::kCode, "99999");
  call({kSignIn + ".signin", "invoke"});
  ASSERT_TRUE(until([&] { return desktop_.boxes.size() == 2; }));
  EXPECT_EQ(desktop_.boxes.back().text,
            "The login code is wrong. Check the code in your Telegram app.");
  // The right code without the password: the two-step message.
  tk_->set_var(vars::kCode, "12345");
  call({kSignIn + ".signin", "invoke"});
  ASSERT_TRUE(until([&] { return desktop_.boxes.size() == 3; }));
  EXPECT_EQ(desktop_.boxes.back().text,
            "This account uses two-step verification.\nType your Telegram password in the "
            "Password box and click Sign in again.");
  // The two-step reply is a failure, so the window stays signed out.
  EXPECT_FALSE(app_->signed_in());
  // Then the password.
  tk_->set_var(vars::kPwd, "hunter2");
  call({kSignIn + ".signin", "invoke"});
  ASSERT_TRUE(until([&] { return app_->signed_in(); }));
  EXPECT_EQ(var(vars::kAcct), "\u2714 Signed in as Test User");
  // The status bar shows a connected account that is not yet copying.
  EXPECT_EQ(var(vars::kStatus), "Connected - not copying");
  EXPECT_EQ(call({MainWindow::kStatusLabel, "cget", "-foreground"}), "#c80");
  EXPECT_EQ(var(vars::kCode), "");
  EXPECT_EQ(var(vars::kPwd), "");
  EXPECT_NE(log_pane().find("  Signed in as Test User\n"), std::string::npos);
  // No secret reaches the log.
  EXPECT_EQ(log_pane().find("hunter2"), std::string::npos);
  EXPECT_EQ(log_pane().find(kHash), std::string::npos);
}

TEST_F(AccountSignIn, FloodWaitIsShownWithItsSeconds) {
  open();
  // The next send_code fails with a 429 whose text carries 73, and the box must show that number
  // of seconds.
  tg_.fail_next("send_code",
                std::make_exception_ptr(TelegramError(429, "Too Many Requests: retry after 73")));
  type_keys(*tk_, "123", kHash, "+15550100");
  call({kSignIn + ".send", "invoke"});
  ASSERT_TRUE(until([&] { return !desktop_.boxes.empty(); }));
  EXPECT_EQ(desktop_.boxes.back().kind, "error");
  EXPECT_EQ(desktop_.boxes.back().text,
            "Telegram asks you to wait 73 seconds before trying again.");
}

TEST_F(AccountSignIn, SendCodeFailuresShowTheirTextsAndCode406NoBox) {
  open();
  type_keys(*tk_, "123", kHash, "+15550100");
  const std::string sent =
      "Code sent. Check your Telegram app, type the code in 'Login code' and click Sign in.";
  struct Case {
    std::exception_ptr error;
    std::string box;
  } cases[] = {
      {std::make_exception_ptr(NoConnection()),
       "No connection to Telegram - check your internet connection and try again."},
      {std::make_exception_ptr(TelegramError(400, "Can't lock file \"td.binlog\"")),
       "Quorvane is already running with this Telegram session."},
      // Not for the user's eyes: the next answer is the first box.
      {std::make_exception_ptr(TelegramError(406, "UPDATE_APP_TO_LOGIN")), sent},
  };
  for (const Case& c : cases) {
    desktop_.boxes.clear();
    // fail_next affects only the next send_code request.
    tg_.fail_next("send_code", c.error);
    call({kSignIn + ".send", "invoke"});
    // A 406 failure shows no box. The test waits for the buttons to come back and presses again,
    // so the first box must be the success text.
    if (c.box == sent) {
      // Pressed again once the first request has ended.
      ASSERT_TRUE(until([&] { return call({kSignIn + ".send", "instate", "disabled"}) == "0"; }));
      call({kSignIn + ".send", "invoke"});
    }
    ASSERT_TRUE(until([&] { return !desktop_.boxes.empty(); }));
    EXPECT_EQ(desktop_.boxes.front().text, c.box);
  }
}

TEST_F(AccountSignIn, SendCodeOnASignedInSessionSignsTheWindowIn) {
  // With the session already authorised, Send code must sign in without asking for a code.
  tg_.set_authorized(true);
  tg_.set_account_name("Ann");
  open();
  type_keys(*tk_, "123", kHash, "+15550100");
  call({kSignIn + ".send", "invoke"});
  ASSERT_TRUE(until([&] { return !desktop_.boxes.empty(); }));
  EXPECT_EQ(desktop_.boxes.back().text, "Already signed in as Ann.");
  EXPECT_TRUE(app_->signed_in());
  EXPECT_TRUE(tg_.codes_sent().empty());
}

TEST_F(AccountSignIn, AutoConnectStartsCopyingOnlyWhenItCan) {
  struct Case {
    bool authorized, auto_start, with_provider, expect_listening;
    const char* status;
  };
  // Only the first case has authorisation, auto start and a provider together, so it alone may
  // start copying; each other case lacks one of the three.
  for (const Case& c : {Case{true, true, true, true, "\u25cf Copying signals"},
                        Case{true, true, false, false, "Connected - not copying"},
                        Case{false, true, true, false, "Not connected"},
                        Case{true, false, true, false, "Connected - not copying"}}) {
    // Each case builds a fresh window from freshly saved settings.
    app_.reset();
    tg_.set_authorized(c.authorized);
    Settings s = defaults();
    s.api_id = "123";
    s.api_hash = kHash;
    s.auto_start = c.auto_start;
    if (c.with_provider) s.providers.push_back(provider("a1b2c3d4", "Gold", -1001));
    save_config(s);
    open();
    ASSERT_TRUE(until([&] {
      tk_->update();
      // Waits until some call after connect has been made, the sign-in state matches the case, and
      // listening has started where it is expected.
      return !tg_.calls().empty() && tg_.calls().back() != "connect" &&
             (app_->listening() || !c.expect_listening) && q_.size() == 0 &&
             (app_->signed_in() == c.authorized);
    }));
    // Let a start that should not happen have its chance.
    for (int i = 0; i < 20; ++i) {
      app_->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app_->listening(), c.expect_listening);
    EXPECT_EQ(var(vars::kStatus), c.status);
    // Stops the worker between cases, waiting at most 5 seconds, so the next case starts from a
    // clean state.
    worker_->submit([w = worker_.get()] { return w->stop(); })->wait_for(std::chrono::seconds(5));
  }
}

TEST_F(AccountSignIn, AFailedAutoConnectIsLoggedOnly) {
  Settings s = defaults();
  s.api_id = "123";
  s.api_hash = kHash;
  save_config(s);
  // The connect failure must reach the log with its text and show no box.
  tg_.fail_next("connect", std::make_exception_ptr(UserError("no network")));
  open();
  ASSERT_TRUE(until([&] {
    tk_->update();
    return log_pane().find("Auto-connect failed: ") != std::string::npos;
  }));
  EXPECT_NE(log_pane().find("Auto-connect failed: no network"), std::string::npos);
  EXPECT_TRUE(desktop_.boxes.empty());
}

// However a session ends while copying, the window stops copying and shows it is signed out,
// and signing in again watches the new session.
struct SessionEnd {
  // Used as the suffix of the generated test name.
  const char* name;
  bool user_logs_out;  // else Telegram ends the session
  const char* log_line;
  int log_outs;  // logOut requests sent to Telegram
};

class AccountSessionEnd : public LiveWindowTest,
                          public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(AccountSessionEnd, ShowsNotConnectedAndWatchesTheNextSession) {
  const SessionEnd& c = GetParam();
  tg_.set_authorized(true);
  Settings s = defaults();
  s.providers.push_back(provider("a1b2c3d4", "Gold", -1001));
  save_config(s);
  open();
  type_keys(*tk_, "123", kHash, "+15550100");
  call({kSignIn + ".send", "invoke"});
  ASSERT_TRUE(until([&] { return app_->signed_in(); }));
  // Copying is started before the session ends, so the test can check that it stops.
  app_->start_listening();
  ASSERT_TRUE(until([&] { return app_->listening(); }));

  if (c.user_logs_out) {
    desktop_.yes_no_answers = {true};
    call({kSignIn + ".logout", "invoke"});
  } else {
    tg_.end_session();
  }
  ASSERT_TRUE(until([&] { return !app_->signed_in(); }));
  if (c.user_logs_out) {
    EXPECT_EQ(desktop_.boxes.back().text, "Log this app out of Telegram?");
  }
  EXPECT_FALSE(app_->listening());
  EXPECT_EQ(var(vars::kStatus), "Not connected");
  EXPECT_EQ(var(vars::kAcct), "Not signed in");
  EXPECT_NE(log_pane().find(c.log_line), std::string::npos) << log_pane();
  // Only the user's logout sends a logOut request; a session that Telegram ends sends none.
  EXPECT_EQ(tg_.log_outs(), c.log_outs);

  // Signs in again with a code; a second end_session must sign out again, which needs the watch to
  // have restarted after the first end.
  call({kSignIn + ".send", "invoke"});
  tk_->set_var(vars::kCode, "12345");
  ASSERT_TRUE(until([&] { return !tg_.codes_sent().empty(); }));
  // "Sign in" waits until Telegram has answered "Send code".
  ASSERT_TRUE(until([&] { return call({kSignIn + ".signin", "instate", "disabled"}) == "0"; }));
  call({kSignIn + ".signin", "invoke"});
  ASSERT_TRUE(until([&] { return app_->signed_in(); }));
  tg_.end_session();
  ASSERT_TRUE(until([&] { return !app_->signed_in(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AccountSessionEnd,
    ::testing::Values(SessionEnd{"UserLogsOut", true, "Logged out of Telegram.", 1},
                      SessionEnd{"TelegramEndsIt", false, "Telegram ended this session", 0}),
    [](const ::testing::TestParamInfo<SessionEnd>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
