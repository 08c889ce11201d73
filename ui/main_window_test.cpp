/*
 * Tests of the main window through the shared fixture. Each test opens the window against the
 * fixture's desktop, session and clock. It then reads back Tk state by widget path and variable,
 * along with the log pane, the log and settings files, the boxes the desktop recorded and the
 * calls the session received. Several tests reset the window and then the interpreter and open
 * again, to see what a restart keeps. Queue items are handed over with drain, and timers fire
 * through Tk updates. The tests that check file permissions exist only off Windows.
 */
#include "ui/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/single_instance.h"
#include "app/text.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using AppWindow = WindowTest;

// Every caption is checked at two widths. At 1600x780 each keeps its padding blanks. At 1100x640,
// which is also the minimum size asserted at the end, each is shown trimmed.
TEST_F(AppWindow, TitleTabsAndStatusAsTheUserFirstSeesThem) {
  open();
  EXPECT_EQ(call({"wm", "title", "."}), "Quorvane 3.0  -  Telegram \u2192 MT4 & MT5 signal copier");
  const std::vector<std::string> captions = {"  1. Telegram account  ",   "  2. Signal providers  ",
                                             "  3. Test a message  ",     "  Custom signals  ",
                                             "  Custom triggers  ",       "  Custom ignores  ",
                                             "  4. Live signals & log  ", "  5. History  ",
                                             "  Send a signal  ",         "  Performance  "};
  // The notebook's end index is its tab count, so ten tabs are asserted before captions are
  // compared position by position.
  ASSERT_EQ(call({MainWindow::kNotebook, "index", "end"}), "10");
  // The captions as written when the window is wide enough for them; in a narrower window the
  // blanks around them go first (the font may shrink too), the words stay.
  call({"wm", "geometry", ".", "1600x780"});
  // Several update rounds let the geometry change, and the caption fitting that reacts to it,
  // settle before the captions are read.
  for (int i = 0; i < 5; ++i) tk_->update();
  for (size_t i = 0; i < captions.size(); ++i) {
    EXPECT_EQ(call({MainWindow::kNotebook, "tab", static_cast<int>(i), "-text"}), captions[i]);
  }
  call({"wm", "geometry", ".", "1100x640"});
  for (int i = 0; i < 5; ++i) tk_->update();
  for (size_t i = 0; i < captions.size(); ++i) {
    EXPECT_EQ(call({MainWindow::kNotebook, "tab", static_cast<int>(i), "-text"}),
              std::string(trimmed(captions[i])));
  }
  EXPECT_EQ(var(vars::kStatus), "Not connected");
  EXPECT_EQ(call({MainWindow::kStatusLabel, "cget", "-foreground"}), "#b00");
  EXPECT_EQ(call({MainWindow::kStartButton, "cget", "-text"}), "\u25b6  Start copying");
  EXPECT_EQ(call({"wm", "minsize", "."}), "1100 640");
}

TEST_F(AppWindow, StatusFollowsSignInAndListening) {
  open();
  // Each case gives the two flags and the status text, colour and button label expected for them.
  struct Case {
    bool signed_in, listening;
    const char *text, *colour, *button;
  };
  for (const Case& c :
       {Case{false, false, "Not connected", "#b00", "\u25b6  Start copying"},
        Case{true, false, "Connected - not copying", "#c80", "\u25b6  Start copying"},
        Case{true, true, "\u25cf Copying signals", "#0a0", "\u25a0  Stop copying"},
        Case{false, true, "\u25cf Copying signals", "#0a0", "\u25a0  Stop copying"}}) {
    app_->set_copy_state(c.signed_in, c.listening);
    EXPECT_EQ(var(vars::kStatus), c.text);
    EXPECT_EQ(call({MainWindow::kStatusLabel, "cget", "-foreground"}), c.colour);
    EXPECT_EQ(call({MainWindow::kStartButton, "cget", "-text"}), c.button);
  }
}

TEST_F(AppWindow, LogLinesGoToThePaneAndTheDailyFile) {
  open();
  desktop_.clock = 1741356309;  // 2025-03-07 14:05:09 UTC
  // The brackets and the open brace come back verbatim, so the line reaches the pane and the file
  // as plain text and is not run as a Tcl script.
  app_->log("hello [exec touch x] {");
  EXPECT_EQ(log_pane(), "2025-03-07 14:05:09  hello [exec touch x] {\n");
  EXPECT_EQ(qv::read_file(paths_.log_dir / "2025-03-07.log"),
            "2025-03-07 14:05:09  hello [exec touch x] {\n");
  // 1741392000 is 35691 seconds after the first clock, which is 14:05:09 plus 9:54:51, so one
  // second past it falls in the next daily file.
  desktop_.clock = 1741392000 + 1;  // just after midnight: the next day's file
  app_->log("after midnight");
  EXPECT_EQ(qv::read_file(paths_.log_dir / "2025-03-08.log"),
            "2025-03-08 00:00:01  after midnight\n");
}

TEST_F(AppWindow, ControlCharactersInALineCannotForgeLinesOfTheirOwn) {
  open();
  desktop_.clock = 1741356309;  // 2025-03-07 14:05:09 UTC
  // A provider named with a line break and a fake time stamp, as a pipeline line carries it.
  app_->log("[Gold\r\n2025-03-07 14:05:10  [VIP] SIGNAL #99\x1b\tx\xC2\x85y\xE2\x80\xA8z] ignored");
  // Each control character becomes a blank: CR and LF give two, ESC and tab two more, and each
  // multi-byte break one. The forged stamp therefore stays inside the same pane line and file
  // line.
  const std::string shown =
      "2025-03-07 14:05:09  [Gold  2025-03-07 14:05:10  [VIP] SIGNAL #99  x y z] ignored\n";
  EXPECT_EQ(log_pane(), shown);
  EXPECT_EQ(qv::read_file(paths_.log_dir / "2025-03-07.log"), shown);
}

#ifndef _WIN32
// Logs name providers and chats: the folder and the daily files are the owner's alone, also
// when an older version left them open to others.
TEST_F(AppWindow, LogFilesAreTheOwnersOnly) {
  // The folder at 0755 and an existing daily file at 0644 stand for files left open; the window
  // must narrow both without losing the old content.
  fs::create_directories(paths_.log_dir);
  fs::permissions(paths_.log_dir, fs::perms(0755));
  qv::write_file(paths_.log_dir / "2025-03-07.log", "old\n");
  fs::permissions(paths_.log_dir / "2025-03-07.log", fs::perms(0644));
  open();
  desktop_.clock = 1741356309;  // 2025-03-07
  app_->log("kept");
  // One day of seconds moves the clock to the next daily file, so one checked file existed before
  // and one is newly made.
  desktop_.clock += 86400;
  app_->log("new file");
  EXPECT_EQ(fs::status(paths_.log_dir).permissions(), fs::perms(0700));
  for (const char* name : {"2025-03-07.log", "2025-03-08.log"}) {
    EXPECT_EQ(fs::status(paths_.log_dir / name).permissions(), fs::perms(0600)) << name;
  }
  // The existing file is appended to, not replaced.
  EXPECT_EQ(qv::read_file(paths_.log_dir / "2025-03-07.log"), "old\n2025-03-07 14:05:09  kept\n");
}

// The Telegram library writes its own log into logs/ once it starts: the window has made the
// folder the owner's alone before, whether or not a line was logged yet.
TEST_F(AppWindow, TheLogFolderIsTheOwnersBeforeTelegramStarts) {
  // Both paths are covered: a folder the window creates and a loose folder it must tighten, each
  // checked right after opening and before anything is logged.
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "left open by an older version" : "new");
    // The window goes before the interpreter it drives, then the folder is wiped for a clean
    // start.
    app_.reset();
    tk_.reset();
    fs::remove_all(paths_.log_dir);
    if (existed) {
      fs::create_directories(paths_.log_dir);
      fs::permissions(paths_.log_dir, fs::perms(0755));
    }
    open();
    EXPECT_EQ(fs::status(paths_.log_dir).permissions(), fs::perms(0700));
  }
}
#endif

// A settings file that cannot be read is kept beside it under its own name, said once in the
// log and in a box, and what the window saves later never lands on it.
TEST_F(AppWindow, AnUnreadableSettingsFileIsKeptAndShownOnce) {
  fs::create_directories(paths_.app_dir);
  // The missing comma between the two members makes the JSON unreadable.
  const std::string broken = R"({"api_id": "123" "providers": [{"name": "Gold"}]})";
  qv::write_file(paths_.config_path, broken);
  desktop_.clock = 1741356309;  // 2025-03-07 14:05:09 UTC
  open();
  // The kept copy's name carries the clock's date and time as digits after a fixed suffix.
  const fs::path kept = paths_.app_dir / "config.json.unreadable-2025-03-07-140509";
  EXPECT_EQ(qv::read_file(kept), broken);
  EXPECT_EQ(app_->settings(), defaults());
  const std::string told = "The settings file " + path_to_utf8(paths_.config_path) +
                           " could not be read. It was kept unchanged as " + path_to_utf8(kept) +
                           " and the program starts with default settings.";
  EXPECT_NE(log_pane().find(told), std::string::npos);
  tk_->update();
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "error");
  EXPECT_EQ(desktop_.boxes[0].text, told);
  // Saving later writes the settings path, never the kept copy, whose bytes stay unchanged.
  app_->account().store_settings();
  EXPECT_EQ(qv::read_file(kept), broken);

  // The next start reads the settings saved since, and says nothing.
  app_.reset();
  tk_.reset();
  desktop_.boxes.clear();
  open();
  tk_->update();
  EXPECT_TRUE(desktop_.boxes.empty());
}

// What the start found wrong in the data folder (a damaged state kept aside, numbers raised
// over a lost state) goes to the log and into the one box of the start, with the settings
// notice; what it only repaired goes to the log.
TEST_F(AppWindow, WhatTheStartFoundInTheDataFolderIsLoggedAndShownInOneBox) {
  fs::create_directories(paths_.app_dir);
  qv::write_file(paths_.config_path, "{");
  desktop_.clock = 1741356309;  // 2025-03-07 14:05:09 UTC
  // Warnings go both to the log and to the one start box, after the settings notice and separated
  // by blank lines. Notes go only to the log.
  start_report_.warnings = {"The state file was damaged.", "Signal numbers go on from #9."};
  start_report_.notes = {"history.csv lacked the rows of #7: they were added."};
  open();
  for (const char* line : {"The state file was damaged.", "Signal numbers go on from #9.",
                           "history.csv lacked the rows of #7: they were added."}) {
    EXPECT_NE(log_pane().find(line), std::string::npos) << line;
  }
  tk_->update();
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "error");
  EXPECT_THAT(desktop_.boxes[0].text,
              ::testing::StartsWith("The settings file " + path_to_utf8(paths_.config_path)));
  EXPECT_THAT(
      desktop_.boxes[0].text,
      ::testing::EndsWith("starts with default settings.\n\nThe state file was damaged.\n\nSignal "
                          "numbers go on from #9."));
}

#ifndef _WIN32
TEST_F(AppWindow, ASettingsFileThatCannotBeKeptIsNeverOverwritten) {
  fs::create_directories(paths_.app_dir);
  qv::write_file(paths_.config_path, "{broken");
  // Mode 0500 forbids renaming inside the folder. If access still reports it writable, the rights
  // in force ignore folder modes and the test cannot show anything.
  fs::permissions(paths_.app_dir, fs::perms(0500));  // nothing can be renamed in the folder
  if (::access(paths_.app_dir.c_str(), W_OK) == 0) {
    fs::permissions(paths_.app_dir, fs::perms(0700));
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  }
  open();
  // Write access is given back before saving, so only the window's own choice can keep the broken
  // file from being overwritten.
  fs::permissions(paths_.app_dir, fs::perms(0700));
  app_->account().store_settings();
  EXPECT_EQ(qv::read_file(paths_.config_path), "{broken");
  EXPECT_NE(log_pane().find("could not be read and could not be kept"), std::string::npos);
}
#endif

TEST_F(AppWindow, TheWindowHasItsIcon) {
  open();
  // The icon is a Tk photo image named qv_logo that is 48 pixels wide.
  EXPECT_EQ(call({"image", "type", "qv_logo"}), "photo");
  EXPECT_EQ(call({"image", "width", "qv_logo"}), "48");
}

TEST_F(AppWindow, TheLogPaneDropsItsOldest499LinesAt3000) {
  open();
  // After 2999 lines, end-1c is 3000.0: 2999 lines plus the empty line after the last break.
  for (int i = 1; i <= 2999; ++i) app_->log("line " + std::to_string(i));
  EXPECT_EQ(call({MainWindow::kLogText, "index", "end-1c"}), "3000.0");
  app_->log("line 3000");
  EXPECT_EQ(call({MainWindow::kLogText, "index", "end-1c"}),
            "2502.0");  // 2501 lines and the last break
  EXPECT_NE(call({MainWindow::kLogText, "get", "1.0", "1.end"}).find("  line 500"),
            std::string::npos);
  // The pane stays disabled after trimming, so the user cannot type into it.
  EXPECT_EQ(call({MainWindow::kLogText, "cget", "-state"}), "disabled");
}

TEST_F(AppWindow, AnUnwritableLogFolderStillShowsTheLine) {
  fs::create_directories(paths_.app_dir);
  // A plain file where the log folder should be makes the daily files impossible to write.
  qv::write_file(paths_.log_dir, "not a folder");
  open();
  app_->log("still shown");
  EXPECT_NE(log_pane().find("still shown"), std::string::npos);
}

TEST_F(AppWindow, OldLogFilesArePrunedAtStart) {
  fs::create_directories(paths_.log_dir);
  const auto now = std::chrono::system_clock::from_time_t(static_cast<time_t>(desktop_.clock));
  // Only .log files older than the cutoff go. The cutoff lies between 59 and 61 days, and a .txt
  // file of the same age is kept.
  for (const auto& [name, days] :
       {std::pair{"old.log", 61}, std::pair{"young.log", 59}, std::pair{"old.txt", 61}}) {
    qv::write_file(paths_.log_dir / name, "x");
    fs::last_write_time(paths_.log_dir / name,
                        fs::file_time_type::clock::from_sys(now - days * 24h));
  }
  open();
  EXPECT_FALSE(fs::exists(paths_.log_dir / "old.log"));
  EXPECT_TRUE(fs::exists(paths_.log_dir / "young.log"));
  EXPECT_TRUE(fs::exists(paths_.log_dir / "old.txt"));
}

TEST_F(AppWindow, AFailingQueueHandlerIsLoggedAndTheDrainGoesOn) {
  open();
  // The job is finished before it is queued, so its callback runs during drain. The handler's
  // exception is logged with its type name and message, and the next item is still handled.
  auto job = std::make_shared<Job>();
  job->finish({});
  q_.put(CallbackItem{[](const JobHandle&) { throw std::runtime_error("handler broke"); }, job});
  q_.put(LogItem{"next item"});
  drain();
  EXPECT_NE(log_pane().find("Window error: runtime_error: handler broke"), std::string::npos);
  EXPECT_NE(log_pane().find("next item"), std::string::npos);
  // The timer is armed again: a later item arrives without calling poll by hand.
  q_.put(LogItem{"from the timer"});
  // This waits up to 40 rounds of 10 ms, enough for the 150 ms poll timer, which must have been
  // armed again after the failure.
  for (int i = 0; i < 40 && log_pane().find("from the timer") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    tk_->update();
  }
  EXPECT_NE(log_pane().find("from the timer"), std::string::npos);
}

TEST_F(AppWindow, JobCompletionsReachOkErrOrTheErrorBox) {
  open();
  int oks = 0, errs = 0;
  // Each submit settles its job and reports done before returning, so the completion is checked
  // right after run_async, with no drain.
  const auto submit_with = [&](std::function<void(Job&)> settle) {
    return [settle](OnDone done) {
      auto job = std::make_shared<Job>();
      settle(*job);
      done(job);
      return job;
    };
  };
  // A cancelled job reaches neither ok nor err.
  app_->run_async(
      submit_with([](Job& j) { j.cancel(); }), [&](const JobValue&) { ++oks; },
      [&](std::exception_ptr) { ++errs; });
  EXPECT_EQ(oks + errs, 0);
  app_->run_async(submit_with([](Job& j) { j.finish(std::string("x")); }),
                  [&](const JobValue&) { ++oks; });
  EXPECT_EQ(oks, 1);
  app_->run_async(
      submit_with([](Job& j) { j.fail(std::make_exception_ptr(std::runtime_error("no"))); }),
      [&](const JobValue&) { ++oks; }, [&](std::exception_ptr) { ++errs; });
  EXPECT_EQ(errs, 1);
  // Without an err handler a failure opens an error box titled with the app name and holding the
  // exception's message.
  app_->run_async(
      submit_with([](Job& j) { j.fail(std::make_exception_ptr(std::runtime_error("shown"))); }));
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].kind, "error");
  EXPECT_EQ(desktop_.boxes[0].title, "Quorvane");
  EXPECT_EQ(desktop_.boxes[0].text, "shown");
}

TEST_F(AppWindow, StartingNeedsASignedInAccount) {
  open();
  // The live tab is selected first to show that the refusal switches the notebook back to the
  // account tab, index 0.
  call({MainWindow::kNotebook, "select", 6});
  call({MainWindow::kStartButton, "invoke"});
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Sign in to Telegram first (tab 1).");
  EXPECT_EQ(call({MainWindow::kNotebook, "index", "current"}), "0");
  // No session call is made while signed out.
  EXPECT_TRUE(session_.calls.empty());
}

TEST_F(AppWindow, StartAndStopCopying) {
  Settings s = defaults();
  s.providers.push_back(provider("a1b2c3d4", "Gold", -1001));
  save_config(s);
  open();
  sign_in_as("Ann");
  // The start call carries the default common folder and the number 300, and only the saved
  // provider is started.
  call({MainWindow::kStartButton, "invoke"});
  drain();
  ASSERT_EQ(session_.calls.back()[0], "start");
  EXPECT_EQ(session_.calls.back()[1], path_to_utf8(paths_.default_common_dir));
  EXPECT_EQ(session_.calls.back()[2], "300");
  ASSERT_EQ(session_.started_with.size(), 1u);
  EXPECT_EQ(session_.started_with[0].name, "Gold");
  EXPECT_TRUE(app_->listening());
  EXPECT_EQ(var(vars::kStatus), "\u25cf Copying signals");
  // A successful start switches to the live tab, and the same button then stops copying.
  EXPECT_EQ(call({MainWindow::kNotebook, "select"}), ".nb.live");

  call({MainWindow::kStartButton, "invoke"});
  drain();
  EXPECT_EQ(session_.calls.back()[0], "stop");
  EXPECT_FALSE(app_->listening());
  EXPECT_EQ(var(vars::kStatus), "Connected - not copying");
}

TEST_F(AppWindow, AFailedStartShowsItsErrorAndStaysConnected) {
  open();
  sign_in_as("Ann");
  // This answer makes the session's start fail. The window must stay connected but not listening,
  // and show the message verbatim.
  session_.answers["start"] = []() -> JobValue {
    throw std::invalid_argument("No enabled providers. Add one in the 'Signal providers' tab.");
  };
  app_->start_listening();
  drain();
  EXPECT_FALSE(app_->listening());
  EXPECT_EQ(var(vars::kStatus), "Connected - not copying");
  ASSERT_FALSE(desktop_.boxes.empty());
  EXPECT_EQ(desktop_.boxes.back().text,
            "No enabled providers. Add one in the 'Signal providers' tab.");
}

TEST_F(AppWindow, ClosingAsksOnlyWhileCopying) {
  open();
  app_->set_copy_state(true, true);
  // While copying, a No answer keeps the window open and sends the session nothing.
  desktop_.yes_no_answers = {false};
  app_->on_close();
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Signals are being copied. Stop and close the app?");
  EXPECT_TRUE(tk_->main_window_exists());
  EXPECT_TRUE(session_.calls.empty());

  // When not copying, closing asks nothing, calls shutdown, destroys the window and stores the
  // settings.
  app_->set_copy_state(true, false);
  app_->on_close();
  EXPECT_EQ(desktop_.boxes.size(), 1u);  // nothing asked
  ASSERT_FALSE(session_.calls.empty());
  EXPECT_EQ(session_.calls.back()[0], "shutdown");
  EXPECT_FALSE(tk_->main_window_exists());
  EXPECT_TRUE(fs::exists(paths_.config_path));  // store_settings ran
}

TEST_F(AppWindow, ASecondStartRaisesTheFirstWindow) {
  open();
  // The first guard listens for raise requests. The second guard's failed acquire sends one, and
  // the handler calls bring_to_front from the listener's thread.
  SingleInstanceGuard first;
  ASSERT_TRUE(first.acquire(paths_.app_dir));
  first.listen_for_raise([this] { app_->bring_to_front(); });
  tk_->update();
  call({"wm", "withdraw", "."});  // Xvfb has no window manager to iconify it
  ASSERT_EQ(call({"wm", "state", "."}), "withdrawn");
  SingleInstanceGuard second;
  EXPECT_FALSE(second.acquire(paths_.app_dir));
  // The raise arrives on the listener's thread and is carried over to the GUI thread. (The
  // top-most flag itself needs a window manager to show, which Xvfb does not have.)
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Events are pumped for up to five seconds until the window has been deiconified on the GUI
  // thread.
  while (call({"wm", "state", "."}) != "normal" && std::chrono::steady_clock::now() < deadline) {
    tk_->do_one_event();
  }
  EXPECT_EQ(call({"wm", "state", "."}), "normal");
  first.stop_listening();
}

TEST_F(AppWindow, EditingMenusOnlyOnTextFields) {
  open();
  // The right-click and Control+A bindings sit on the three text-field classes. Labels and trees
  // get no right-click binding.
  for (const char* cls : {"Entry", "TEntry", "Text"}) {
    EXPECT_NE(call({"bind", cls, "<Button-3>"}), "") << cls;
    EXPECT_NE(call({"bind", cls, "<Control-a>"}), "") << cls;
  }
  for (const char* cls : {"TLabel", "Treeview", "Label"}) {
    EXPECT_EQ(call({"bind", cls, "<Button-3>"}), "") << cls;
  }
  // Control+A selects the whole entry.
  tk_->set_var(vars::kPhone, "+123456");
  const std::string entry = ".nb.account.signin.phone";
  const std::string script = call({"bind", "TEntry", "<Control-a>"});
  // The binding's first word is the command it runs. Calling that command with the entry's path
  // selects the entry's whole text.
  const std::string cmd = script.substr(0, script.find(' '));
  call({cmd, entry});
  EXPECT_EQ(call({entry, "selection", "present"}), "1");
  EXPECT_EQ(call({"selection", "get"}), "+123456");
}

}  // namespace
}  // namespace qv
