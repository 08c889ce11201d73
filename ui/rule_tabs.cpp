// The two phrase tabs, close triggers and ignores, built by one builder with different texts:
// a phrase entry, the saved phrases in a list, add and remove. A change is saved and published
// to the parser at once through the rule store; a parse already running keeps the set it took.
#include <algorithm>

#include "parser/text_helpers.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

// Any kind other than "trigger" selects the ignore list. This mutable overload edits a copy of the
// rules before it is saved.
std::vector<std::string>& phrases(CustomRules& rules, const std::string& kind) {
  return kind == "trigger" ? rules.trigger : rules.ignore;
}
const std::vector<std::string>& phrases(const CustomRules& rules, const std::string& kind) {
  return kind == "trigger" ? rules.trigger : rules.ignore;
}

}  // namespace

// Uses the store the window context supplies when there is one. Otherwise it creates its own store
// over the custom rules path on the first call and returns that same store on every later call.
CustomRulesStore& MainWindow::rules_store() {
  if (ctx_.rules != nullptr) return *ctx_.rules;
  if (!own_rules_) own_rules_ = std::make_unique<CustomRulesStore>(ctx_.paths.CUSTOM_PATH);
  return *own_rules_;
}

// Hands the whole edited set to the store. An exception is not rethrown: its reason goes to the
// message variable `msg_var` and to the log, and false tells the caller to keep its input and not
// redraw.
bool MainWindow::save_rules(CustomRules rules, const std::string& msg_var) {
  try {
    rules_store().replace(std::move(rules));
    return true;
  } catch (const std::exception& e) {
    set_var(msg_var, std::string("Could not save the rules: ") + e.what());
    log(std::string("Could not save the custom rules: ") + e.what());
    return false;
  }
}

void MainWindow::build_custom_trigger_tab(const std::string& path) {
  // Both tabs share one builder. Only `kind` (which names the Tcl variables and picks the phrase
  // list) and the texts differ.
  build_rule_tab(path, "trigger", "Custom trigger messages",
                 "Add phrases a provider uses that should ACT on your trades. When a message "
                 "contains one of these phrases (and is not a full new signal), the app treats it "
                 "as a CLOSE command for that provider's trades. Test any phrase in the \"Test a "
                 "message\" tab. Saved phrases stay after restarting the app or computer.",
                 "e.g. wrap it up,  GG,  all done");
}

void MainWindow::build_custom_ignore_tab(const std::string& path) {
  build_rule_tab(path, "ignore", "Custom ignore messages",
                 "Add phrases that must be IGNORED. Any message containing one of these is "
                 "skipped and never acted on (no order opened or closed). Test any phrase in the "
                 "\"Test a message\" tab. Saved phrases stay after restarting the app or "
                 "computer.",
                 "e.g. chart update,  good morning,  analysis");
}

void MainWindow::build_rule_tab(const std::string& tab, const std::string& kind,
                                const std::string& title, const std::string& blurb,
                                const std::string& example) {
  auto& t = tk();
  // The variable names come from `kind`, e.g. "trigger" gives qv_trigger_phrase, qv_trigger_msg
  // and qv_trigger_count. They are set here, before any widget names them with -textvariable.
  const std::string phrase_var = "qv_" + kind + "_phrase";
  const std::string msg_var = "qv_" + kind + "_msg";
  const std::string count_var = "qv_" + kind + "_count";
  const std::string list = tab + ".listf.list";
  set_var(phrase_var, "");
  set_var(msg_var, "");
  set_var(count_var, "Saved phrases (stored permanently): 0");

  // These lambdas capture copies of the names because they run from Tk bindings long after this
  // builder returns. refresh empties the list and refills it from the store's current snapshot, so
  // the list shows the saved phrases in saved order.
  const auto refresh = [this, kind, list, count_var] {
    auto& t = tk();
    t.call({list, "delete", 0, "end"});
    const auto rules = rules_store().current();
    const std::vector<std::string>& saved = phrases(*rules, kind);
    for (const std::string& p : saved) t.call({list, "insert", "end", p});
    set_var(count_var, "Saved phrases (stored permanently): " + std::to_string(saved.size()));
  };
  const auto save = [this, msg_var](CustomRules rules) {
    return save_rules(std::move(rules), msg_var);
  };
  const auto add = [this, kind, phrase_var, msg_var, refresh, save] {
    // Blanks around the phrase are dropped. An all-blank phrase returns without touching the
    // message line, so the last message stays.
    const std::string phrase(trimmed(var(phrase_var)));
    if (phrase.empty()) return;
    // A phrase that phrase_can_match rejects is refused with a reason and left in the entry.
    if (!phrase_can_match(phrase)) {
      set_var(msg_var,
              "Not added: \"" + phrase +
                  "\" can never match. Messages are compared as plain letters A-Z, digits and "
                  "signs, and this phrase does not come through that unchanged.");
      return;
    }
    // Edits a copy of the current snapshot; the edited set reaches the store only through save.
    CustomRules rules = *rules_store().current();
    auto& saved = phrases(rules, kind);
    // Duplicates are found ignoring ASCII case: with "gg" saved, "GG" gives "Already added." and
    // nothing is saved.
    const std::string upper = ascii_upper(phrase);
    if (std::any_of(saved.begin(), saved.end(),
                    [&](const std::string& p) { return ascii_upper(p) == upper; })) {
      set_var(msg_var, "Already added.");
      return;
    }
    saved.push_back(phrase);
    // When the save fails, the entry keeps the phrase for another try, the list is not redrawn,
    // and the failure text stays on the message line.
    if (!save(std::move(rules))) return;
    set_var(phrase_var, "");
    refresh();
    set_var(msg_var, "Added: \"" + phrase + "\"");
  };
  const auto remove = [this, kind, list, msg_var, refresh, save] {
    const tk::Obj selection = tk().call({list, "curselection"});
    // curselection gives a Tcl list of indices; a length of 0 means nothing is selected.
    if (tk().text({"llength", selection}) == "0") {
      set_var(msg_var, "Select a phrase in the list first.");
      return;
    }
    // The single-select mode leaves at most one index, so the first index is the selected item.
    // Its text is read back from the listbox.
    const std::string phrase = tk().text({list, "get", tk().call({"lindex", selection, 0})});
    CustomRules rules = *rules_store().current();
    // std::erase drops every entry spelled exactly like the selected text and none that differ
    // only in case: removing "gg" from gg, GG, gg leaves GG.
    std::erase(phrases(rules, kind), phrase);
    if (!save(std::move(rules))) return;
    refresh();
    set_var(msg_var, "Removed: \"" + phrase + "\"");
  };

  // 1. Title and blurb.
  t.call({"ttk::label", tab + ".title", "-text", title, "-font", style::title_font()});
  t.call({"pack", tab + ".title", "-anchor", "w"});
  t.call({"ttk::label", tab + ".blurb", "-text", blurb, "-foreground", style::BLURB, "-wraplength",
          820, "-justify", "left"});
  t.call({"pack", tab + ".blurb", "-anchor", "w", "-pady", tk::Obj::list({2, 10})});

  // 2. The phrase entry; Enter adds.
  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".label", "-text", "Phrase:"});
  t.call({"pack", row + ".label", "-side", "left"});
  t.call({"ttk::entry", row + ".entry", "-textvariable", phrase_var, "-width", 44});
  t.call({"pack", row + ".entry", "-side", "left", "-padx", 6});
  t.call({"bind", row + ".entry", "<Return>", command(add)});
  t.call({"ttk::label", row + ".example", "-text", example, "-foreground", style::FAINT});
  t.call({"pack", row + ".example", "-side", "left"});

  // 3. Buttons, hint and the message line.
  const std::string buttons = tab + ".buttons";
  t.call({"ttk::frame", buttons});
  t.call({"pack", buttons, "-fill", "x", "-pady", 8});
  t.call({"ttk::button", buttons + ".add", "-text", "Add", "-command", command(add)});
  t.call({"pack", buttons + ".add", "-side", "left"});
  t.call({"ttk::button", buttons + ".remove", "-text", "Remove selected", "-command",
          command(remove)});
  t.call({"pack", buttons + ".remove", "-side", "left", "-padx", 6});
  t.call({"ttk::label", buttons + ".hint", "-text",
          "(select a phrase, then Remove - or double-click / Delete key)", "-foreground",
          style::FAINT});
  t.call({"pack", buttons + ".hint", "-side", "left"});
  make_message_label(t, buttons + ".msg", msg_var, style::MESSAGE);
  t.call({"pack", buttons + ".msg", "-side", "left", "-fill", "x", "-expand", 1, "-padx",
          tk::Obj::list({10, 0})});

  // 4. The count line.
  t.call({"ttk::label", tab + ".count", "-textvariable", count_var, "-font", style::bold_font()});
  t.call({"pack", tab + ".count", "-anchor", "w", "-pady", tk::Obj::list({6, 2})});

  // 5. The phrase list.
  const std::string lf = tab + ".listf";
  t.call({"ttk::frame", lf});
  t.call({"pack", lf, "-fill", "both", "-expand", 1});
  // -exportselection 0 keeps the list's selection when text is selected in the entry, so Remove
  // still finds it. The scroll command ties the list to the scrollbar created next.
  t.call({"listbox",
          list,
          "-height",
          12,
          "-font",
          style::list_font(),
          "-background",
          style::LIST_BACKGROUND,
          "-foreground",
          style::LIST_FOREGROUND,
          "-selectbackground",
          style::SELECTED_BACKGROUND,
          "-selectforeground",
          style::SELECTED_FOREGROUND,
          "-selectmode",
          "single",
          "-activestyle",
          "none",
          "-exportselection",
          0,
          "-yscrollcommand",
          lf + ".sb set"});
  t.call({"ttk::scrollbar", lf + ".sb", "-orient", "vertical", "-command",
          tk::Obj::list({list, "yview"})});
  // The scrollbar is packed before the list, so the packer gives it its room first and a narrow
  // window never squeezes it out.
  t.call({"pack", lf + ".sb", "-side", "right", "-fill", "y"});
  t.call({"pack", list, "-side", "left", "-fill", "both", "-expand", 1});
  // Delete and a double-click remove like the button. By the time a double-click arrives, its
  // first click has already selected the item under the pointer.
  t.call({"bind", list, "<Delete>", command(remove)});
  t.call({"bind", list, "<Double-1>", command(remove)});

  // 6. Fill it.
  refresh();
}

}  // namespace qv
