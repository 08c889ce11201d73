#include <gtest/gtest.h>

#include <filesystem>

#include "parser/trade_parser.h"
#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using RuleTabs = WindowTest;

struct Tab {
  std::string kind, path;
};
const Tab kTrigger{"trigger", ".nb.custom_triggers"};
const Tab kIgnore{"ignore", ".nb.custom_ignores"};

// A key pressed in `widget` of a notebook tab: keys go to the widget with the focus, which
// must be on screen.
void press(tk::Tk& t, const std::string& widget, const char* key) {
  t.call({MainWindow::kNotebook, "select", widget.substr(0, widget.find('.', 4))});
  t.update();
  t.call({"focus", "-force", widget});
  t.update();
  t.call({"event", "generate", widget, key});
}

std::vector<std::string> listed(tk::Tk& t, const Tab& tab) {
  return list_texts(t.call({tab.path + ".listf.list", "get", 0, "end"}));
}

TEST_F(RuleTabs, AddIgnoresCaseForDuplicatesAndSavesAtOnce) {
  open();
  for (const Tab& tab : {kTrigger, kIgnore}) {
    const std::string msg = "qv_" + tab.kind + "_msg";
    // A refusal is shown in red, what was done in green.
    const auto colour = [&] { return call({tab.path + ".buttons.msg", "cget", "-foreground"}); };
    tk_->set_var("qv_" + tab.kind + "_phrase", "  gg  ");
    call({tab.path + ".buttons.add", "invoke"});
    EXPECT_EQ(var(msg), "Added: \"gg\"") << tab.kind;
    EXPECT_EQ(colour(), "#0a7");
    EXPECT_EQ(var("qv_" + tab.kind + "_phrase"), "");
    // Enter in the entry adds like the button.
    tk_->set_var("qv_" + tab.kind + "_phrase", "GG");
    press(*tk_, tab.path + ".row.entry", "<Return>");
    EXPECT_EQ(var(msg), "Already added.") << tab.kind;
    EXPECT_EQ(colour(), "#b00");
    tk_->set_var("qv_" + tab.kind + "_phrase", "\u0625\u0634\u0627\u0631\u0629");
    call({tab.path + ".buttons.add", "invoke"});
    EXPECT_TRUE(var(msg).starts_with("Not added: ")) << var(msg);
    EXPECT_EQ(colour(), "#b00");
    tk_->set_var("qv_" + tab.kind + "_phrase", "wrap it up");
    press(*tk_, tab.path + ".row.entry", "<Return>");
    EXPECT_EQ(listed(*tk_, tab), (std::vector<std::string>{"gg", "wrap it up"}));
    EXPECT_EQ(var("qv_" + tab.kind + "_count"), "Saved phrases (stored permanently): 2");
    // A blank phrase does nothing.
    tk_->set_var("qv_" + tab.kind + "_phrase", "   ");
    call({tab.path + ".buttons.add", "invoke"});
    EXPECT_EQ(var(msg), "Added: \"wrap it up\"");
  }
  // Saved whole, and what a restart loads.
  const CustomRules saved = custom_rules_from_json(load_json(paths_.custom_path, Json::object()));
  EXPECT_EQ(saved.trigger, (std::vector<std::string>{"gg", "wrap it up"}));
  EXPECT_EQ(saved.ignore, (std::vector<std::string>{"gg", "wrap it up"}));
  EXPECT_EQ(qv::read_file(paths_.custom_path).find("\"formats\": []") != std::string::npos, true);
}

TEST_F(RuleTabs, RemoveTakesOnlyTheExactSpelling) {
  fs::create_directories(paths_.app_dir);
  qv::write_file(paths_.custom_path,
                 R"({"trigger": ["gg", "GG", "gg", "all done"], "ignore": [], "formats": [],
                          "kept": {"by": "hand"}})");
  open();
  const std::string list = kTrigger.path + ".listf.list";
  call({kTrigger.path + ".buttons.remove", "invoke"});
  EXPECT_EQ(var("qv_trigger_msg"), "Select a phrase in the list first.");
  call({list, "selection", "set", 0});
  call({kTrigger.path + ".buttons.remove", "invoke"});
  EXPECT_EQ(var("qv_trigger_msg"), "Removed: \"gg\"");
  EXPECT_EQ(listed(*tk_, kTrigger), (std::vector<std::string>{"GG", "all done"}));
  // The Delete key on the list removes too.
  call({list, "selection", "set", 1});
  press(*tk_, list, "<Delete>");
  EXPECT_EQ(listed(*tk_, kTrigger), std::vector<std::string>{"GG"});
  EXPECT_EQ(var("qv_trigger_count"), "Saved phrases (stored permanently): 1");
  // Keys the window does not know stay in the file.
  EXPECT_NE(qv::read_file(paths_.custom_path).find("\"kept\""), std::string::npos);
}

TEST_F(RuleTabs, AChangeReachesTheNextParseAndNotOneAlreadyRunning) {
  open();
  const auto before = app_->rules_store().current();
  tk_->set_var("qv_trigger_phrase", "wrap it up");
  call({kTrigger.path + ".buttons.add", "invoke"});
  tk_->set_var("qv_ignore_phrase", "good morning");
  call({kIgnore.path + ".buttons.add", "invoke"});
  const auto after = app_->rules_store().current();
  const ParseResult close = parse_signal("WRAP IT UP guys", kDefaultProvider, after.get());
  ASSERT_TRUE(close.ok()) << close.reason();
  EXPECT_EQ(close.sig->action, Action::kClose);
  EXPECT_EQ(parse_signal("Good Morning traders! BUY XAUUSD 4300 SL 4290 TP 4310", kDefaultProvider,
                         after.get())
                .reason(),
            "matched custom ignore rule: 'good morning'");
  // A parse holding the earlier snapshot still sees the earlier rule set.
  EXPECT_FALSE(parse_signal("WRAP IT UP guys", kDefaultProvider, before.get()).ok());
}

TEST_F(RuleTabs, PhrasesWithTclSyntaxAreShownAsTyped) {
  // Named from the working folder: a phrase must stay plain ASCII to be accepted, and the
  // temporary folder's path may not be (a Windows user named José).
  const fs::path probe = fs::current_path() / "qv_rule_tab_probe";
  fs::remove(probe);
  open();
  const std::string injected = "[exec touch qv_rule_tab_probe]";
  for (const std::string& phrase :
       {injected, std::string("{"), std::string("$env(HOME) \"x\" }")}) {
    tk_->set_var("qv_ignore_phrase", phrase);
    call({kIgnore.path + ".buttons.add", "invoke"});
    EXPECT_EQ(var("qv_ignore_msg"), "Added: \"" + phrase + "\"");
  }
  EXPECT_EQ(listed(*tk_, kIgnore), (std::vector<std::string>{injected, "{", "$env(HOME) \"x\" }"}));
  call({kIgnore.path + ".listf.list", "selection", "set", 1});
  call({kIgnore.path + ".buttons.remove", "invoke"});
  EXPECT_EQ(var("qv_ignore_msg"), "Removed: \"{\"");
  EXPECT_FALSE(fs::exists(probe));
}

TEST_F(RuleTabs, ARulesFileThatCannotBeWrittenKeepsTheRulesInUse) {
  open();
  fs::remove_all(paths_.app_dir);
  qv::write_file(paths_.app_dir, "a file where the data folder should be");
  tk_->set_var("qv_trigger_phrase", "gg");
  call({kTrigger.path + ".buttons.add", "invoke"});
  EXPECT_EQ(var("qv_trigger_msg").rfind("Could not save the rules: ", 0), 0u)
      << var("qv_trigger_msg");
  EXPECT_TRUE(listed(*tk_, kTrigger).empty());
  EXPECT_TRUE(app_->rules_store().current()->trigger.empty());
  EXPECT_EQ(var("qv_trigger_phrase"), "gg");  // still there to try again
}

}  // namespace
}  // namespace qv
