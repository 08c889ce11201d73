/*
 * Drives the custom-signal tab through the window fixture. Text is pasted into the example editor
 * and buttons are pressed by invoking their widget paths. Results are read from the message
 * variable, the two trees, the saved rules file and the rules store the parser uses. The path
 * constants here mirror those in the tab.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "parser/trade_parser.h"
#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string kTab = ".nb.custom_signals";
const std::string kIn = kTab + ".mid.left.text";
const std::string kTree = kTab + ".mid.right.treef.tree";
const std::string kList = kTab + ".listf.tree";
// Six numbers, two entry bounds, one SL and three TPs, which detect gives the roles ENTRY, ENTRY,
// SL, TP, TP, TP.
const std::string kSell = "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270";

class CustomSignalTabTest : public WindowTest {
 protected:
  void paste(const std::string& text) {
    call({kIn, "delete", "1.0", "end"});
    call({kIn, "insert", "1.0", text});
  }
  void press(const std::string& button) { call({kTab + button, "invoke"}); }
  std::vector<std::string> roles_shown() {
    std::vector<std::string> out;
    // Column 3 of each numbers row is the role text.
    for (const std::string& id : children(kTree)) out.push_back(row(kTree, id)[3]);
    return out;
  }
  std::vector<std::vector<std::string>> saved_rows() {
    std::vector<std::vector<std::string>> out;
    for (const std::string& id : children(kList)) out.push_back(row(kList, id));
    return out;
  }
  std::string msg() { return var(vars::kFmtMsg); }
};

TEST_F(CustomSignalTabTest, DetectShowsTheNumbersWithTheirRoles) {
  open();
  EXPECT_EQ(var(vars::kFmtProv), "(all providers)");
  EXPECT_EQ(var(vars::kFmtCount), "Saved formats (stored permanently): 0");
  paste("no numbers here");
  press(".buttons.detect");
  EXPECT_EQ(msg(), "No numbers found in the message.");
  paste(kSell);
  press(".buttons.detect");
  EXPECT_EQ(msg(), "Check the roles (fix any row with the buttons), then press 'Add format'.");
  EXPECT_EQ(roles_shown(), (std::vector<std::string>{"ENTRY", "ENTRY", "SL", "TP", "TP", "TP"}));
  // Item "2" is the third number: # 3, value 4312, the word SL written before it, role SL.
  EXPECT_EQ(row(kTree, "2"), (std::vector<std::string>{"3", "4312", "SL", "SL"}));

  // Several rows take the pressed role and stay selected.
  call({kTree, "selection", "set", tk::Obj::list({"4", "5"})});
  press(".mid.right.roles.r3");  // "Ignore"
  EXPECT_EQ(roles_shown(),
            (std::vector<std::string>{"ENTRY", "ENTRY", "SL", "TP", "IGNORE", "IGNORE"}));
  // set_role restores the selection after redrawing the tree.
  EXPECT_EQ(list_texts(tk_->call({kTree, "selection"})), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(call({kTab + ".mid.right.roles.r3", "cget", "-text"}), "Ignore");
  // With nothing selected, a role button is refused.
  call({kTree, "selection", "set", tk::Obj::list({})});
  press(".mid.right.roles.r0");
  EXPECT_EQ(msg(), "Select a number in the list first.");
}

TEST_F(CustomSignalTabTest, AddChecksTheFormatOnItsOwnExample) {
  open();
  press(".buttons.add");
  EXPECT_EQ(msg(), "Paste a signal message first.");

  // Straight after pasting: the numbers are detected first. Only take profits: refused.
  paste("XAUUSD SELL 4301\nTP 4295\nTP 4288");
  press(".buttons.add");
  EXPECT_EQ(msg(), "A format needs at least one SL and one TP number.");
  // The roles are shown although detect was never pressed, because add detected them when rows_
  // was empty.
  EXPECT_EQ(roles_shown(), (std::vector<std::string>{"ENTRY", "TP", "TP"}));

  // A layout without a direction word: matched, but no signal.
  paste("XAUUSD 4301\nSL 4312\nTP 4295");
  // Drops the rows of the previous paste so that add detects the new example instead of reusing
  // the old roles.
  app_->custom_signals().clear_detected();
  tk_->set_var(vars::kFmtName, "No dir");
  press(".buttons.add");
  // The format matched its example but the parse result was not ok; its reason follows "Not saved:
  // ".
  EXPECT_EQ(msg(), "Not saved: custom format 'No dir': no BUY/SELL in the message");
  EXPECT_TRUE(saved_rows().empty());
}

TEST_F(CustomSignalTabTest, SavedFormatsListReplaceRemoveAndLoad) {
  Settings s = defaults();
  s.providers.push_back(provider("a1", "Gold VIP", -1001));
  save_config(s);
  open();
  paste(kSell);
  press(".buttons.add");  // no name: "Format 1", for all providers
  EXPECT_EQ(
      msg(),
      "Added 'Format 1': SELL XAUUSD  entry 4301-4305  SL 4312  TP 4295 / 4288 / 4270  lots 0.04");
  EXPECT_NE(log_pane().find("Custom signal format added: 'Format 1' (all providers)"),
            std::string::npos);
  tk_->set_var(vars::kFmtName, "Gold");
  tk_->set_var(vars::kFmtProv, "Gold VIP");
  // The symbol is stored trimmed and in upper case, as checked on the saved record below.
  tk_->set_var(vars::kFmtSym, " xauusd ");
  press(".buttons.add");
  EXPECT_NE(log_pane().find("Custom signal format added: 'Gold' (Gold VIP)"), std::string::npos);
  // The editor keeps its contents; the same name in other case replaces and moves to the end.
  EXPECT_EQ(call({kIn, "get", "1.0", "end-1c"}), kSell);
  tk_->set_var(vars::kFmtName, "Other");
  press(".buttons.add");
  tk_->set_var(vars::kFmtName, "gold");
  tk_->set_var(vars::kFmtProv, "(all providers)");
  // Item 5 is the third TP; setting it to Ignore leaves "gold" with two TPs.
  call({kTree, "selection", "set", tk::Obj::list({"5"})});
  press(".mid.right.roles.r3");
  press(".buttons.add");
  const std::string flat = "XAUUSD SELL 4301-4305 SL 4312 TP 4295 TP 4288 TP 4270";
  // "gold" replaced "Gold" and moved to the end, behind "Other"; its provider is the placeholder
  // again because the choice was set back before adding.
  EXPECT_EQ(saved_rows(), (std::vector<std::vector<std::string>>{
                              {"Format 1", "(all providers)", "2 ENTRY, 1 SL, 3 TP", flat},
                              {"Other", "Gold VIP", "2 ENTRY, 1 SL, 3 TP", flat},
                              {"gold", "(all providers)", "2 ENTRY, 1 SL, 2 TP", flat}}));
  EXPECT_EQ(var(vars::kFmtCount), "Saved formats (stored permanently): 3");
  const CustomRules saved = custom_rules_from_json(load_json(paths_.custom_path, Json::object()));
  ASSERT_EQ(saved.formats.size(), 3u);
  EXPECT_EQ(saved.formats[1].symbol, "XAUUSD");
  // The created text comes from the time the fixture's desktop reports.
  EXPECT_EQ(saved.formats[1].record["created"], "2025-06-15 15:06");
  EXPECT_EQ(saved.formats[1].record["sample"], kSell);

  // Published at once: the next parse reads with it.
  const auto rules = app_->rules_store().current();
  const ParseResult r =
      parse_signal("XAUUSD BUY 4301-4305\nSL 4290\nTP 4310", kDefaultProvider, rules.get());
  ASSERT_TRUE(r.ok()) << r.reason();
  // The BUY message is read through the saved format named "Format 1".
  EXPECT_EQ(r.sig->format, "Format 1");

  // No saved row is selected here, so both buttons are refused.
  for (const char* button : {".buttons2.remove", ".buttons2.load"}) {
    tk_->set_var(vars::kFmtMsg, "");
    press(button);
    EXPECT_EQ(msg(), "Select a saved format first.") << button;
  }
  // Loading: a sample that now has more numbers than saved roles keeps the detected roles
  // for the extra ones (here the saved roles are cut short by hand).
  call({kList, "selection", "set", "1"});
  // The editor and name are cleared so the values refilled by load can be seen.
  paste("");
  tk_->set_var(vars::kFmtName, "");
  press(".buttons2.load");
  EXPECT_EQ(msg(), "Loaded. Change what you need and press 'Add format' to save it again.");
  EXPECT_EQ(var(vars::kFmtName), "Other");
  EXPECT_EQ(var(vars::kFmtProv), "Gold VIP");
  EXPECT_EQ(var(vars::kFmtSym), "XAUUSD");
  EXPECT_EQ(call({kIn, "get", "1.0", "end-1c"}), kSell);
  // Row 2 is "gold", whose last TP was set to Ignore; loading brings that role back.
  call({kList, "selection", "set", "2"});
  press(".buttons2.load");
  EXPECT_EQ(roles_shown(),
            (std::vector<std::string>{"ENTRY", "ENTRY", "SL", "TP", "TP", "IGNORE"}));
  call({kList, "selection", "set", "0"});
  press(".buttons2.remove");
  EXPECT_EQ(msg(), "Removed 'Format 1'");
  EXPECT_EQ(saved_rows().size(), 2u);
  EXPECT_EQ(custom_rules_from_json(load_json(paths_.custom_path, Json::object())).formats.size(),
            2u);
}

TEST_F(CustomSignalTabTest, LoadKeepsDetectedRolesBeyondTheSavedOnes) {
  fs::create_directories(paths_.app_dir);
  // The rules file is written before open, so the tab lists it from the start; it has three roles
  // for a sample with six numbers.
  qv::write_file(paths_.custom_path,
                 R"({"formats": [{"name": "Short", "provider": "", "symbol": "",
                          "sample": "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270",
                          "roles": ["ENTRY", "IGNORE", "SL"], "pattern": "SL"}]})");
  open();
  call({kList, "selection", "set", "0"});
  press(".buttons2.load");
  // The first three roles come from the file; the last three keep their detected TP.
  EXPECT_EQ(roles_shown(), (std::vector<std::string>{"ENTRY", "IGNORE", "SL", "TP", "TP", "TP"}));
  // The summary counts only the saved roles, and IGNORE is not listed.
  EXPECT_EQ(row(kList, "0")[2], "1 ENTRY, 1 SL");
}

TEST_F(CustomSignalTabTest, NamesWithTclSyntaxAreShownAsTyped) {
  const fs::path probe = fs::temp_directory_path() / "qv_format_name_probe";
  fs::remove(probe);
  open();
  // The probe file appears only if the bracketed exec is ever run as a Tcl script; the name must
  // pass unchanged through the message, the list and load.
  const std::string name = "[exec touch " + path_to_utf8(probe) + "] {";
  paste(kSell);
  tk_->set_var(vars::kFmtName, name);
  press(".buttons.add");
  EXPECT_EQ(msg().rfind("Added '" + name + "': SELL XAUUSD", 0), 0u) << msg();
  EXPECT_EQ(row(kList, "0")[0], name);
  call({kList, "selection", "set", "0"});
  press(".buttons2.load");
  EXPECT_EQ(var(vars::kFmtName), name);
  // The probe file is removed before the run, so its absence here shows the name was never
  // evaluated.
  EXPECT_FALSE(fs::exists(probe));
}

}  // namespace
}  // namespace qv
