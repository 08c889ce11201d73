/*
 * Builds a tab for editing one list of custom phrases, the trigger list or the ignore list of
 * CustomRules, chosen by kind_ at construction. Its Tcl variable names are built from the kind's
 * name, so the trigger tab and the ignore tab keep separate entry, message and count variables.
 * add and remove never change the stored rules directly: each copies the current CustomRules,
 * edits the copy's list through phrases(), and hands the copy to save_rules, refreshing the list
 * only when that succeeds. refresh rebuilds the listbox and the count line from the stored rules.
 */
#include "ui/rule_tab.h"

#include <algorithm>

#include "parser/custom_rules.h"
#include "parser/text_helpers.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

// The texts of one kind; name also forms the tab's Tcl variable names.
struct KindTexts {
  const char* name;
  const char* title;
  const char* blurb;
  const char* example;
};

// Built once as function-local statics; any kind other than kTrigger gets the ignore texts.
const KindTexts& texts(RuleTab::Kind kind) {
  static const KindTexts trigger = {
      "trigger", "Custom trigger messages",
      "Add phrases a provider uses that should ACT on your trades. When a message "
      "contains one of these phrases (and is not a full new signal), the app treats it "
      "as a CLOSE command for that provider's trades. Test any phrase in the \"Test a "
      "message\" tab. Saved phrases stay after restarting the app or computer.",
      "e.g. wrap it up,  GG,  all done"};
  static const KindTexts ignore = {
      "ignore", "Custom ignore messages",
      "Add phrases that must be IGNORED. Any message containing one of these is "
      "skipped and never acted on (no order opened or closed). Test any phrase in the "
      "\"Test a message\" tab. Saved phrases stay after restarting the app or "
      "computer.",
      "e.g. chart update,  good morning,  analysis"};
  return kind == RuleTab::Kind::kTrigger ? trigger : ignore;
}

}  // namespace

// Returns a reference into the given copy, so changes land in that copy and not in the stored
// rules.
std::vector<std::string>& RuleTab::phrases(CustomRules& rules) const {
  return kind_ == Kind::kTrigger ? rules.trigger : rules.ignore;
}

RuleTab::RuleTab(TabServices& services, Kind kind, const std::string& tab)
    : s_(services), kind_(kind), commands_(services.tk) {
  const KindTexts& k = texts(kind);
  auto& t = s_.tk;
  // For the trigger kind this gives "qv_trigger_phrase", and likewise "qv_trigger_msg" and
  // "qv_trigger_count".
  phrase_var_ = std::string("qv_") + k.name + "_phrase";
  msg_ = {tab + ".buttons.msg", std::string("qv_") + k.name + "_msg"};
  count_var_ = std::string("qv_") + k.name + "_count";
  list_ = tab + ".listf.list";
  s_.set_var(phrase_var_, "");
  s_.set_var(msg_.var, "");
  s_.set_var(count_var_, "Saved phrases (stored permanently): 0");
  // Each command is registered once and shared: add by the button and the Enter key, remove by the
  // button, the Delete key and a double-click.
  const std::string add_cmd = commands_.add([this] { add(); });
  const std::string remove_cmd = commands_.add([this] { remove(); });

  // 1. Title and blurb.
  t.call({"ttk::label", tab + ".title", "-text", k.title, "-font", style::title_font()});
  t.call({"pack", tab + ".title", "-anchor", "w"});
  t.call({"ttk::label", tab + ".blurb", "-text", k.blurb, "-foreground", style::kBlurb,
          "-wraplength", scaled(t, 820), "-justify", "left"});
  t.call({"pack", tab + ".blurb", "-anchor", "w", "-pady", tk::Obj::list({2, 10})});

  // 2. The phrase entry; Enter adds.
  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".label", "-text", "Phrase:"});
  t.call({"pack", row + ".label", "-side", "left"});
  t.call({"ttk::entry", row + ".entry", "-textvariable", phrase_var_, "-width", 44});
  t.call({"pack", row + ".entry", "-side", "left", "-padx", 6});
  t.call({"bind", row + ".entry", "<Return>", add_cmd});
  t.call({"ttk::label", row + ".example", "-text", k.example, "-foreground", style::kFaint});
  t.call({"pack", row + ".example", "-side", "left"});

  // 3. Buttons, hint and the message line.
  const std::string buttons = tab + ".buttons";
  t.call({"ttk::frame", buttons});
  t.call({"pack", buttons, "-fill", "x", "-pady", 8});
  t.call({"ttk::button", buttons + ".add", "-text", "Add", "-command", add_cmd});
  t.call({"pack", buttons + ".add", "-side", "left"});
  t.call({"ttk::button", buttons + ".remove", "-text", "Remove selected", "-command", remove_cmd});
  t.call({"pack", buttons + ".remove", "-side", "left", "-padx", 6});
  t.call({"ttk::label", buttons + ".hint", "-text",
          "(select a phrase, then Remove - or double-click / Delete key)", "-foreground",
          style::kFaint});
  t.call({"pack", buttons + ".hint", "-side", "left"});
  make_message_label(t, msg_.label, msg_.var, style::kMessage);
  t.call({"pack", msg_.label, "-side", "left", "-fill", "x", "-expand", 1, "-padx",
          tk::Obj::list({10, 0})});

  // 4. The count line.
  t.call({"ttk::label", tab + ".count", "-textvariable", count_var_, "-font", style::bold_font()});
  t.call({"pack", tab + ".count", "-anchor", "w", "-pady", tk::Obj::list({6, 2})});

  // 5. The phrase list.
  const std::string lf = tab + ".listf";
  t.call({"ttk::frame", lf});
  t.call({"pack", lf, "-fill", "both", "-expand", 1});
  // -exportselection 0 keeps this list's selection when text is selected in another widget, so
  // remove can still read curselection.
  t.call({"listbox",
          list_,
          "-height",
          12,
          "-font",
          style::list_font(),
          "-background",
          style::kListBackground,
          "-foreground",
          style::kListForeground,
          "-selectbackground",
          style::kSelectedBackground,
          "-selectforeground",
          style::kSelectedForeground,
          "-selectmode",
          "single",
          "-activestyle",
          "none",
          "-exportselection",
          0,
          "-yscrollcommand",
          lf + ".sb set"});
  // The scrollbar and the listbox point at each other: the list's -yscrollcommand moves the bar
  // and the bar's -command scrolls the list.
  t.call({"ttk::scrollbar", lf + ".sb", "-orient", "vertical", "-command",
          tk::Obj::list({list_, "yview"})});
  t.call({"pack", lf + ".sb", "-side", "right", "-fill", "y"});
  t.call({"pack", list_, "-side", "left", "-fill", "both", "-expand", 1});
  t.call({"bind", list_, "<Delete>", remove_cmd});
  // A double-click removes the phrase at once, with no question asked.
  t.call({"bind", list_, "<Double-1>", remove_cmd});

  // 6. Fill it.
  refresh();
}

void RuleTab::refresh() {
  auto& t = s_.tk;
  t.call({list_, "delete", 0, "end"});
  // Reads the current stored rules, so the list shows what was saved and not an unsaved copy.
  const auto rules = s_.rules.current();
  const std::vector<std::string>& saved = kind_ == Kind::kTrigger ? rules->trigger : rules->ignore;
  for (const std::string& p : saved) t.call({list_, "insert", "end", p});
  s_.set_var(count_var_, "Saved phrases (stored permanently): " + std::to_string(saved.size()));
}

void RuleTab::add() {
  // Surrounding spaces are trimmed, and an empty entry is ignored without a message.
  const std::string phrase(trimmed(s_.var(phrase_var_)));
  if (phrase.empty()) return;
  if (!phrase_can_match(phrase)) {
    msg_.refused(s_.tk, "Not added: \"" + phrase +
                            "\" can never match. Messages are compared as plain letters A-Z, "
                            "digits and signs, and this phrase does not come through that "
                            "unchanged.");
    return;
  }
  CustomRules rules = *s_.rules.current();
  auto& saved = phrases(rules);
  // Duplicates are found by comparing upper-cased text, so "gg" is refused when "GG" is saved; the
  // phrase is stored as typed.
  const std::string upper = ascii_upper(phrase);
  if (std::any_of(saved.begin(), saved.end(),
                  [&](const std::string& p) { return ascii_upper(p) == upper; })) {
    msg_.refused(s_.tk, "Already added.");
    return;
  }
  saved.push_back(phrase);
  // When saving fails, the typed phrase stays in the entry and the list is left unchanged.
  if (!s_.save_rules(std::move(rules), msg_)) return;
  s_.set_var(phrase_var_, "");
  refresh();
  msg_.done(s_.tk, "Added: \"" + phrase + "\"");
}

void RuleTab::remove() {
  auto& t = s_.tk;
  const tk::Obj selection = t.call({list_, "curselection"});
  // curselection returns a Tcl list that is empty when no phrase is selected.
  if (t.text({"llength", selection}) == "0") {
    msg_.refused(s_.tk, "Select a phrase in the list first.");
    return;
  }
  // The phrase is the list's text at the first selected index; std::erase then drops every copy of
  // that exact string from the rules.
  const std::string phrase = t.text({list_, "get", t.call({"lindex", selection, 0})});
  CustomRules rules = *s_.rules.current();
  std::erase(phrases(rules), phrase);
  if (!s_.save_rules(std::move(rules), msg_)) return;
  refresh();
  msg_.done(s_.tk, "Removed: \"" + phrase + "\"");
}

}  // namespace qv
