/*
 * Tests the providers tab and its add/edit dialog through the main window, driving widgets by
 * their Tk paths and invoking buttons as a user would. The fixture records each message box in
 * desktop_.boxes and answers yes/no questions from desktop_.yes_no_answers, session_ records the
 * listener session's calls, and ProviderLinking adds a Telegram account (tg_) whose chats the
 * look-ups find. Settings are checked both in memory and as reloaded from the config file, so a
 * test shows that a change was saved as well as displayed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "telegram/errors.h"
#include "ui/main_window.h"
#include "ui/provider_dialog.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

using ProvidersTab = WindowTest;
// connect() sets the API credentials, starts the account's automatic connection and fails the test
// unless sign-in completes within until()'s wait; the tests call it after open().
class ProviderLinking : public LiveWindowTest {
 protected:
  void connect() {
    app_->settings().api_id = "123";
    app_->settings().api_hash = "0123456789abcdef0123456789abcdef";
    app_->account().auto_connect();
    ASSERT_TRUE(until([&] { return app_->signed_in(); }));
  }
};

class ProvidersWithTwo : public WindowTest {
 protected:
  // The two providers are written to the config before the window opens, so the tab lists them
  // from its first fill().
  void SetUp() override {
    Settings s = defaults();
    s.providers = {provider("aaaa0001", "Gold", -1001), provider("bbbb0002", "FX", -1002)};
    save_config(s);
    open();
    sign_in_as("Ann");
  }
  // select sets the tree selection directly and press invokes a button by its path, as the user's
  // click would.
  void select(const std::string& id) { call({MainWindow::kProviderTree, "selection", "set", id}); }
  void press(const char* button) {
    call({std::string(".nb.providers.buttons.") + button, "invoke"});
  }
};

// Rows appear in config order; for the plain name "Gold" the EA name equals the name, and the
// empty title and sender columns show as "".
TEST_F(ProvidersWithTwo, RowsShowEveryColumn) {
  EXPECT_EQ(children(MainWindow::kProviderTree),
            (std::vector<std::string>{"aaaa0001", "bbbb0002"}));
  EXPECT_EQ(
      row(MainWindow::kProviderTree, "aaaa0001"),
      (std::vector<std::string>{"\u2714", "Gold", "Gold", "-1001", "", "", "XAUUSD", "0.04"}));
}

// Every button that needs a row shows exactly one box with the prompt; Add is left out because it
// acts on no row.
TEST_F(ProvidersWithTwo, ButtonsNeedASelectedRow) {
  for (const char* b : {"edit", "toggle", "remove", "copyid", "copyname"}) {
    desktop_.boxes.clear();
    press(b);
    ASSERT_EQ(desktop_.boxes.size(), 1u) << b;
    EXPECT_EQ(desktop_.boxes[0].text, "Select a provider in the list first.") << b;
  }
}

TEST_F(ProvidersWithTwo, ToggleRemoveAndCopy) {
  select("bbbb0002");
  press("toggle");
  EXPECT_EQ(row(MainWindow::kProviderTree, "bbbb0002")[0], "\u2716");
  // The toggle is on disk at once, read back from the config file.
  EXPECT_FALSE(load_settings(paths_.config_path, defaults(), secrets_).providers[1].enabled);
  // The redrawn list keeps the selection: the next button acts on the same provider.
  EXPECT_EQ(call({MainWindow::kProviderTree, "selection"}), "bbbb0002");
  press("toggle");
  EXPECT_EQ(row(MainWindow::kProviderTree, "bbbb0002")[0], "\u2714");
  // Toggling a selected provider shows no box at all.
  EXPECT_TRUE(desktop_.boxes.empty());
  press("copyid");
  EXPECT_EQ(call({"clipboard", "get"}), "-1002");
  EXPECT_NE(log_pane().find("Copied to clipboard: -1002"), std::string::npos);

  select("aaaa0001");
  // Each yes/no question takes the next answer; the question itself is recorded as a box, so
  // back() is the question text.
  desktop_.yes_no_answers = {false};
  press("remove");
  EXPECT_EQ(desktop_.boxes.back().text, "Remove provider 'Gold'?");
  // Answering no leaves both providers in place.
  EXPECT_EQ(app_->settings().providers.size(), 2u);
  select("aaaa0001");
  desktop_.yes_no_answers = {true};
  press("remove");
  EXPECT_EQ(children(MainWindow::kProviderTree), std::vector<std::string>{"bbbb0002"});
  EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).providers.size(), 1u);
  // The listener was not running, so removing a provider must not start it: either no session call
  // was made or the last one is not "start".
  EXPECT_TRUE(session_.calls.empty() || session_.calls.back()[0] != "start");
}

// The name the expert advisor sees is the PROVIDER line of the provider's signal files, also
// for a name with no plain letters or digits at all.
TEST_F(ProvidersTab, TheEaNameIsWhatTheSignalFileCarries) {
  struct Case {
    std::string name;
    std::int64_t chat;
    std::string seen;
  };
  // Each case gives a name, its chat id and the PROVIDER text expected for it; the last two names
  // yield no plain letters or digits.
  const Case cases[] = {
      {"Gold VIP \u2728", -1001, "Gold VIP"},
      {"\u0625\u0634\u0627\u0631\u0627\u062a \u0627\u0644\u0630\u0647\u0628", -1001234111111,
       "Provider 111111"},
      {"\U0001F680\U0001F680", -1007, "Provider -1007"},
  };
  Settings s = defaults();
  // Signal files from the manual send go into a directory inside the test's own folder.
  s.output_dir = path_to_utf8(dir_ / "out");
  for (size_t i = 0; i < std::size(cases); ++i) {
    s.providers.push_back(provider("p" + std::to_string(i), cases[i].name, cases[i].chat));
  }
  save_config(s);
  open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string id = "p" + std::to_string(i);
    EXPECT_EQ(row(MainWindow::kProviderTree, id)[2], c.seen);
    call({MainWindow::kProviderTree, "selection", "set", id});
    call({".nb.providers.buttons.copyname", "invoke"});
    EXPECT_EQ(call({"clipboard", "get"}), c.seen);
    EXPECT_NE(log_pane().find("Copied to clipboard: " + c.seen + "\n"), std::string::npos);
    // The file the expert advisor reads names the provider the same way.
    tk_->set_var(vars::kManualProv, c.name);
    call({".nb.manual.bar.send", "invoke"});
    drain();
    const std::string file =
        qv::read_file(dir_ / "out" / ("qvsig_" + std::to_string(i + 1) + ".txt"));
    // The PROVIDER line ends with CRLF in the file the expert advisor reads.
    EXPECT_NE(file.find("PROVIDER=" + c.seen + "\r\n"), std::string::npos) << file;
  }
}

TEST_F(ProvidersWithTwo, AChangeWhileCopyingRestartsTheListener) {
  // The listener must be running before the change, so that the change restarts it rather than
  // starting it.
  app_->start_listening();
  drain();
  ASSERT_TRUE(app_->listening());
  select("aaaa0001");
  desktop_.yes_no_answers = {true};
  press("remove");
  drain();
  EXPECT_NE(log_pane().find("Providers changed - restarting listener."), std::string::npos);
  // The restart is shown by "start" being the session's last call.
  EXPECT_EQ(session_.calls.back()[0], "start");
  ASSERT_EQ(session_.started_with.size(), 1u);
  // The restarted session gets only the remaining provider, FX.
  EXPECT_EQ(session_.started_with[0].name, "FX");
}

// Signed out, a provider can be added by its numeric chat id and edited; only looking up a
// username or link and listing the account's chats need Telegram, and the dialog says so.
TEST_F(ProvidersTab, SignedOutOnlyLookUpsNeedTelegram) {
  Settings s = defaults();
  s.providers = {provider("aaaa0001", "Gold", -1001)};
  s.providers[0].chat_title = "Gold Room";
  save_config(s);
  open();
  call({".nb.providers.buttons.add", "invoke"});
  ProviderDialog* d = app_->providers().dialog();
  ASSERT_NE(d, nullptr);
  struct Case {
    const char* button;
    const char* title;
    const char* text;
  };
  // Each look-up button refuses with its own title and text, parented to the dialog, while
  // "@goldroom" would need Telegram to resolve.
  for (const Case& c : {Case{"lookup", "Look up",
                             "Sign in to Telegram first (tab 1) to look up a username or link."},
                        Case{"pick", "My chats",
                             "Sign in to Telegram first (tab 1) to list your "
                             "chats."}}) {
    desktop_.boxes.clear();
    tk_->set_var(d->field_var("chat_ref"), "@goldroom");
    call({d->path() + ".f.chatbtns." + c.button, "invoke"});
    ASSERT_EQ(desktop_.boxes.size(), 1u) << c.button;
    EXPECT_EQ(desktop_.boxes[0].title, c.title);
    EXPECT_EQ(desktop_.boxes[0].parent, d->path());
    EXPECT_EQ(desktop_.boxes[0].text, c.text);
    // A refusal leaves the link status as it was.
    EXPECT_EQ(var(d->resolved_var()), "Not linked to a Telegram chat yet");
  }
  // A numeric id links at once, without Telegram; the title comes with a later look-up.
  tk_->set_var(d->field_var("chat_ref"), " -1002003004005 ");
  call({d->path() + ".f.chatbtns.lookup", "invoke"});
  EXPECT_EQ(var(d->resolved_var()),
            "\u2714 (ID -1002003004005) - the chat's title is filled in at the next look-up");
  tk_->set_var(d->field_var("name"), "FX");
  call({d->path() + ".f.buttons.save", "invoke"});
  EXPECT_FALSE(d->is_open());
  ASSERT_EQ(app_->settings().providers.size(), 2u);
  EXPECT_EQ(app_->settings().providers[1].chat_id, -1002003004005);
  // No title is stored until a later look-up.
  EXPECT_EQ(app_->settings().providers[1].chat_title, "");

  // Saved straight away, the typed id is the link; editing the lots keeps the chat's title.
  call({".nb.providers.buttons.add", "invoke"});
  d = app_->providers().dialog();
  tk_->set_var(d->field_var("name"), "Oil");
  tk_->set_var(d->field_var("chat_ref"), "-1009");
  call({d->path() + ".f.buttons.save", "invoke"});
  ASSERT_EQ(app_->settings().providers.size(), 3u);
  EXPECT_EQ(app_->settings().providers[2].chat_id, -1009);
  // Editing only the lots keeps both the chat id and the title already stored.
  call({MainWindow::kProviderTree, "selection", "set", "aaaa0001"});
  call({".nb.providers.buttons.edit", "invoke"});
  d = app_->providers().dialog();
  tk_->set_var(d->field_var("lots"), "0.5");
  call({d->path() + ".f.buttons.save", "invoke"});
  const Settings saved = load_settings(paths_.config_path, defaults(), secrets_);
  EXPECT_EQ(saved.providers[0].lots, 0.5);
  EXPECT_EQ(saved.providers[0].chat_id, -1001);
  EXPECT_EQ(saved.providers[0].chat_title, "Gold Room");
  // Nothing in this test made a session call.
  EXPECT_TRUE(session_.calls.empty());
  EXPECT_EQ(desktop_.boxes.size(), 1u);  // the last refusal above, nothing more
}

TEST_F(ProvidersTab, TheDialogChecksItsFieldsInOrder) {
  open();
  sign_in_as("Ann");
  call({".nb.providers.buttons.add", "invoke"});
  ProviderDialog* d = app_->providers().dialog();
  ASSERT_NE(d, nullptr);
  // A new provider gets an id of 8 lowercase hex digits.
  EXPECT_EQ(d->working_copy().id.size(), 8u);
  EXPECT_EQ(d->working_copy().id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(var(d->resolved_var()), "Not linked to a Telegram chat yet");
  struct Case {
    const char *lots, *offset, *max_sl, *name;
    bool linked;
    const char* message;
  };
  const std::string numbers = "Lot size, price offset and max SL % must be numbers.";
  // Unlinked first: linking cannot be undone in the dialog.
  for (const Case& c : {Case{"0.1", "x", "3", "", false, numbers.c_str()},
                        Case{"0.1", "", "3", " ", false, "Give the provider a name."},
                        Case{"0.1", "", "3", "X", false,
                             "Link the provider to a Telegram chat (Look up or Pick from my "
                             "chats)."},
                        Case{"0.1", "0", "abc", "X", true, numbers.c_str()},
                        Case{"", "0", "3", "X", true, numbers.c_str()},
                        Case{"inf", "0", "3", "X", true, numbers.c_str()},
                        Case{"0", "", "", "X", true, "Lot size must be above 0."},
                        Case{"-1", "", "", "X", true, "Lot size must be above 0."}}) {
    desktop_.boxes.clear();
    tk_->set_var(d->field_var("lots"), c.lots);
    tk_->set_var(d->field_var("price_offset"), c.offset);
    tk_->set_var(d->field_var("max_sl_pct"), c.max_sl);
    tk_->set_var(d->field_var("name"), c.name);
    if (c.linked) d->set_chat(-1005, "Chat");
    call({d->path() + ".f.buttons.save", "invoke"});
    ASSERT_EQ(desktop_.boxes.size(), 1u) << c.message;
    EXPECT_EQ(desktop_.boxes[0].title, "Provider");
    EXPECT_EQ(desktop_.boxes[0].parent, d->path());
    EXPECT_EQ(desktop_.boxes[0].text, c.message);
    EXPECT_TRUE(d->is_open());
    // A refused save leaves the dialog open with the typed fields as they were.
    EXPECT_EQ(var(d->field_var("name")), c.name);  // the input stays
  }
  // No refused case stored anything.
  EXPECT_TRUE(app_->settings().providers.empty());
}

TEST_F(ProvidersTab, SavingAddsThenEditingReplacesInPlace) {
  Settings s = defaults();
  s.providers = {provider("aaaa0001", "Gold", -1001), provider("bbbb0002", "FX", -1002)};
  save_config(s);
  open();
  sign_in_as("Ann");
  call({".nb.providers.buttons.add", "invoke"});
  ProviderDialog* d = app_->providers().dialog();
  const std::string name = "[exec touch /tmp/qv_pwned] {";
  tk_->set_var(d->field_var("name"), name);
  // The symbol is trimmed and upper-cased, and an empty price offset is saved as 0.
  tk_->set_var(d->field_var("default_symbol"), " eurusd ");
  tk_->set_var(d->field_var("price_offset"), "");
  d->set_chat(-1003, "Third");
  call({d->path() + ".f.buttons.save", "invoke"});
  EXPECT_FALSE(d->is_open());
  ASSERT_EQ(app_->settings().providers.size(), 3u);
  const Provider added = app_->settings().providers[2];
  EXPECT_EQ(added.name, name);
  EXPECT_EQ(added.default_symbol, "EURUSD");
  EXPECT_EQ(added.price_offset, 0.0);
  EXPECT_EQ(row(MainWindow::kProviderTree, added.id)[1], name);
  EXPECT_FALSE(std::filesystem::exists("/tmp/qv_pwned"));

  // edit_provider is called directly here instead of through the Edit button.
  call({MainWindow::kProviderTree, "selection", "set", "aaaa0001"});
  app_->providers().edit_provider();
  d = app_->providers().dialog();
  EXPECT_EQ(var(d->field_var("lots")), "0.04");
  // A provider with an id but no stored title shows this status when opened for editing.
  EXPECT_EQ(var(d->resolved_var()),
            "\u2714 (ID -1001) - the chat's title is filled in at the next look-up");
  tk_->set_var(d->field_var("name"), "Gold VIP");
  // Setting the enabled variable to "0" saves the provider as disabled.
  tk_->set_var(d->enabled_var(), "0");
  call({d->path() + ".f.buttons.save", "invoke"});
  // The edited provider keeps its first place in the list: it is replaced in place, not appended.
  EXPECT_EQ(children(MainWindow::kProviderTree)[0], "aaaa0001");
  EXPECT_EQ(app_->settings().providers[0].name, "Gold VIP");
  EXPECT_FALSE(app_->settings().providers[0].enabled);
  EXPECT_EQ(load_settings(paths_.config_path, defaults(), secrets_).providers[0].name, "Gold VIP");
}

// The expert advisor knows providers by their plain ASCII names only.
TEST_F(ProvidersTab, TwoProvidersTheExpertAdvisorCannotTellApartAreReported) {
  open();
  sign_in_as("me");
  const struct {
    const char* first;
    const char* second;
    bool warned;
  } cases[] = {
      {"Gold VIP", "Gold VIP \xF0\x9F\x94\xA5", true},  // the emoji is dropped
      {"Gold", "\xF0\x9D\x90\x86old", true},            // mathematical G folds to G
      {"Gold VIP", "Gold VIP 2", false},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty list in memory; both providers are added through the dialog
    // and linked to the same chat -1001, so only their names decide whether the PROVIDER texts
    // match.
    app_->settings().providers.clear();
    desktop_.boxes.clear();
    for (const char* name : {c.first, c.second}) {
      app_->providers().add_provider();
      ProviderDialog* d = app_->providers().dialog();
      tk_->set_var(d->field_var("name"), name);
      d->set_chat(-1001, "Chat");
      call({d->path() + ".f.buttons.save", "invoke"});
    }
    EXPECT_EQ(app_->settings().providers.size(), 2u) << c.second;
    // A warning gives exactly one box, shown when the second provider is saved; distinct names
    // give none.
    ASSERT_EQ(desktop_.boxes.size(), c.warned ? 1u : 0u) << c.second;
    if (c.warned) {
      EXPECT_NE(desktop_.boxes[0].text.find("the same name"), std::string::npos);
      EXPECT_NE(log_pane().find("Warning: The providers"), std::string::npos);
    }
  }
}

TEST_F(ProviderLinking, LookUpFillsOnlyEmptyFields) {
  tg_.set_authorized(true);
  tg_.add_chat(
      {-1001234, DialogKind::kChannel, "A very long channel title that goes on and on", "longch"});
  open();
  connect();
  app_->providers().add_provider();
  ProviderDialog* d = app_->providers().dialog();
  tk_->set_var(d->field_var("chat_ref"), "@longch");
  call({d->path() + ".f.chatbtns.lookup", "invoke"});
  // The look-up runs asynchronously; until the result arrives, the status says it is looking up.
  EXPECT_EQ(var(d->resolved_var()), "Looking up ...");
  ASSERT_TRUE(until([&] { return d->working_copy().chat_id != 0; }));
  EXPECT_EQ(var(d->field_var("name")), "A very long channel title that");  // 30 characters
  // The text the user typed into chat_ref is kept as it was.
  EXPECT_EQ(var(d->field_var("chat_ref")), "@longch");
  // The status shows the full title followed by the id.
  EXPECT_EQ(var(d->resolved_var()),
            "\u2714 A very long channel title that goes on and on   (ID -1001234)");

  tk_->set_var(d->field_var("chat_ref"), "@nobody_here");
  call({d->path() + ".f.chatbtns.lookup", "invoke"});
  // An unknown username gives a box titled "Look up" over the dialog.
  ASSERT_TRUE(until([&] { return !desktop_.boxes.empty(); }));
  EXPECT_EQ(desktop_.boxes.back().title, "Look up");
  EXPECT_EQ(desktop_.boxes.back().parent, d->path());
  EXPECT_EQ(desktop_.boxes.back().text, "No Telegram chat found with that username.");
  // A failed look-up keeps the link found before.
  EXPECT_EQ(var(d->resolved_var()),
            "\u2714 A very long channel title that goes on and on   (ID -1001234)");
}

TEST_F(ProviderLinking, TheChatPickerSearchesNamesUsernamesAndIds) {
  tg_.set_authorized(true);
  tg_.add_chat({-1001111, DialogKind::kChannel, "Gold Room", "goldroom"});
  tg_.add_chat({-1002222, DialogKind::kGroup, "FX {VIP} [x]", ""});
  tg_.add_chat({777000, DialogKind::kUser, "Telegram", "telegram"});
  open();
  connect();
  app_->providers().add_provider();
  ProviderDialog* d = app_->providers().dialog();
  call({d->path() + ".f.chatbtns.pick", "invoke"});
  // Listing the chats is asynchronous; the status shows that it is loading until they arrive.
  EXPECT_EQ(var(d->resolved_var()), "Loading your chats ...");
  ASSERT_TRUE(until([&] { return d->picker() != nullptr; }));
  // Asking again replaces the open picker with a fresh one.
  call({d->path() + ".f.chatbtns.pick", "invoke"});
  // The wait ends once the second request has replaced the status and opened its picker.
  ASSERT_TRUE(until([&] { return var(d->resolved_var()) != "Loading your chats ..."; }));
  ChatPicker* p = d->picker();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(call({"wm", "title", p->path()}), "Pick from my chats");
  // Row ids follow the order of the account's chats (d0, d1, d2); a row shows kind, title,
  // username and id.
  EXPECT_EQ(row(p->tree(), "d1"),
            (std::vector<std::string>{"group", "FX {VIP} [x]", "", "-1002222"}));
  struct Case {
    const char* search;
    std::vector<std::string> shown;
  };
  // Matching ignores case and surrounding spaces and looks at title, username and id digits;
  // "@gold" shows nothing, so the "@" is not removed, and braces match as literal text.
  for (const Case& c : {Case{"", {"d0", "d1", "d2"}}, Case{"GOLD", {"d0"}}, Case{"goldr", {"d0"}},
                        Case{"2222", {"d1"}}, Case{"@gold", {}}, Case{" telegram ", {"d2"}},
                        Case{"{vip}", {"d1"}}}) {
    tk_->set_var(p->search_var(), c.search);
    EXPECT_EQ(children(p->tree()), c.shown) << c.search;
  }
  tk_->set_var(p->search_var(), "");
  call({p->path() + ".bottom.use", "invoke"});  // nothing selected: nothing happens
  EXPECT_TRUE(p->open());
  call({p->tree(), "selection", "set", "d1"});
  call({p->path() + ".bottom.use", "invoke"});
  // Picking links the chat, copies its title into the empty name field and its id into chat_ref.
  EXPECT_EQ(d->working_copy().chat_id, -1002222);
  EXPECT_EQ(var(d->field_var("name")), "FX {VIP} [x]");
  EXPECT_EQ(var(d->field_var("chat_ref")), "-1002222");
}

}  // namespace
}  // namespace qv
