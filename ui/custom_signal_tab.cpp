/*
 * Builds the custom-signal tab's widgets and handles its buttons. detect fills rows_ with the
 * numbers found in the pasted example. show_rows mirrors rows_ into the numbers tree with each
 * row's index as its item id, and set_role edits rows_ through those ids. add turns the example
 * and its roles into a format record and checks it by applying it to its own example. Only then
 * does it replace any format of the same name, ignoring case, in a copy of the current rules and
 * save that copy. show_saved redraws the saved list with list positions as ids, which remove and
 * load read back.
 */
#include "ui/custom_signal_tab.h"

#include <algorithm>
#include <map>

#include "app/constants.h"
#include "app/text.h"
#include "history/history.h"
#include "parser/validation.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_log.h"
#include "ui/window_vars.h"

namespace qv {

namespace {

// Widget paths under the tab; the constructor builds the same paths from its tab argument, so
// these hold only when the tab is built at this path.
constexpr const char* kTab = ".nb.custom_signals";
constexpr const char* kFmtIn = ".nb.custom_signals.mid.left.text";
constexpr const char* kFmtTree = ".nb.custom_signals.mid.right.treef.tree";
constexpr const char* kFmtList = ".nb.custom_signals.listf.tree";
// The provider choice meaning no particular provider; add stores it as an empty provider, and
// show_saved and load turn an empty provider back into it.
constexpr const char* kAllProviders = "(all providers)";

// Returns the string member named key, or an empty string when it is absent or not a string.
std::string text_member(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "1 ENTRY, 1 SL, 4 TP": the roles other than IGNORE, counted.
std::string roles_summary(const std::vector<std::optional<NumberRole>>& roles) {
  std::string out;
  for (NumberRole role : {NumberRole::kEntry, NumberRole::kStopLoss, NumberRole::kTakeProfit}) {
    // Entries without a value never equal a role, so they are not counted; for roles ENTRY, ENTRY,
    // SL, TP, TP, IGNORE this gives "2 ENTRY, 1 SL, 2 TP", and IGNORE is never listed.
    const auto n = std::count(roles.begin(), roles.end(), role);
    if (n == 0) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + std::string(to_text(role));
  }
  return out;
}

// The caption of each role's button.
std::string_view role_caption(NumberRole role) {
  switch (role) {
    case NumberRole::kEntry:
      return "Entry";
    case NumberRole::kStopLoss:
      return "SL";
    case NumberRole::kTakeProfit:
      return "TP";
    case NumberRole::kIgnore:
      return "Ignore";
  }
  // Reached only when role holds a value outside the four enumerators.
  return "Ignore";
}

// The sample on one line: every run of white space one space, at most 120 characters.
std::string example_line(std::string_view sample) {
  std::string flat;
  for (size_t i = 0; i < sample.size(); ++i) {
    if (!is_space(sample[i])) {
      flat += sample[i];
    } else if (i == 0 || !is_space(sample[i - 1])) {
      flat += ' ';
    }
  }
  flat.resize(code_point_prefix(flat, 120).size());
  return flat;
}

}  // namespace

// The variables are reset first so the widgets bound to them start empty; show_saved at the end
// replaces the count text.
CustomSignalTab::CustomSignalTab(TabServices& services, const std::string& tab)
    : s_(services), commands_(services.tk), msg_{tab + ".buttons.msg", vars::kFmtMsg} {
  auto& t = s_.tk;
  s_.set_var(vars::kFmtName, "");
  s_.set_var(vars::kFmtSym, "");
  s_.set_var(vars::kFmtProv, "");
  s_.set_var(vars::kFmtMsg, "");
  s_.set_var(vars::kFmtCount, "Saved formats: 0");

  // 1. Title and explanation.
  t.call({"ttk::label", tab + ".title", "-text", "Custom signal formats", "-font",
          style::title_font()});
  t.call({"pack", tab + ".title", "-anchor", "w"});
  t.call({"ttk::label", tab + ".blurb", "-foreground", style::kBlurb, "-wraplength", scaled(t, 900),
          "-justify", "left", "-text",
          "For providers whose signals are not recognised. Paste ONE complete signal from that "
          "provider, press 'Detect numbers', check the role of each number (Entry / SL / TP / "
          "Ignore), then 'Add format'. Future messages in the same layout are read with it - "
          "BUY/SELL and the symbol are taken from each new message. Check it in the 'Test a "
          "message' tab. Saved formats stay after restarting."});
  t.call({"pack", tab + ".blurb", "-anchor", "w", "-pady", tk::Obj::list({2, 8})});

  // 2. Name, scope and fallback symbol.
  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".namel", "-text", "Format name:"});
  t.call({"ttk::entry", row + ".name", "-textvariable", vars::kFmtName, "-width", 24});
  t.call({"ttk::label", row + ".provl", "-text", "Use for:"});
  t.call({"ttk::combobox", row + ".prov", "-textvariable", vars::kFmtProv, "-state", "readonly",
          "-width", 28});
  t.call({"ttk::label", row + ".syml", "-text", "Symbol if the message has none:"});
  t.call({"ttk::entry", row + ".sym", "-textvariable", vars::kFmtSym, "-width", 10});
  for (const char* w : {".namel", ".name", ".provl", ".prov", ".syml", ".sym"}) {
    const std::string name = w;
    tk::Obj padx = 0;
    if (name == ".name" || name == ".prov") padx = tk::Obj::list({4, 12});
    if (name == ".sym") padx = tk::Obj::list({4, 0});
    // The name and provider fields get a left gap of 4 and a right gap of 12; the symbol field
    // gets only the left gap.
    t.call({"pack", row + w, "-side", "left", "-padx", padx});
  }

  // 5. Count line, 6. saved formats, 7. their buttons. Everything below the example is packed
  // from the bottom up before it, so that a short window shrinks the example and its numbers,
  // never these rows.
  const std::string buttons2 = tab + ".buttons2";
  t.call({"ttk::frame", buttons2});
  // pack stacks bottom-side slaves upward in packing order, so buttons2 sits lowest, then the
  // list, then the count line, then the detect/add row.
  t.call({"pack", buttons2, "-side", "bottom", "-fill", "x", "-pady", tk::Obj::list({4, 0})});
  t.call({"ttk::button", buttons2 + ".remove", "-text", "Remove selected", "-command",
          commands_.add([this] { remove(); })});
  t.call({"pack", buttons2 + ".remove", "-side", "left"});
  t.call({"ttk::button", buttons2 + ".load", "-text", "Load into editor", "-command",
          commands_.add([this] { load(); })});
  t.call({"pack", buttons2 + ".load", "-side", "left", "-padx", 6});
  t.call({"ttk::frame", tab + ".listf"});
  t.call({"pack", tab + ".listf", "-side", "bottom", "-fill", "both", "-expand", 1});
  make_tree(t, tab + ".listf",
            {{"name", "Name", 150},
             {"prov", "Used for", 150},
             {"roles", "Roles", 190},
             {"example", "Example message", 480}},
            {.height = 4});
  // The Delete key in the saved list does the same as the Remove button.
  t.call({"bind", kFmtList, "<Delete>", commands_.add([this] { remove(); })});
  t.call({"ttk::label", tab + ".count", "-textvariable", vars::kFmtCount, "-font",
          style::bold_font()});
  t.call(
      {"pack", tab + ".count", "-side", "bottom", "-anchor", "w", "-pady", tk::Obj::list({4, 2})});

  // 4. Detect, add and the message line.
  const std::string buttons = tab + ".buttons";
  t.call({"ttk::frame", buttons});
  t.call({"pack", buttons, "-side", "bottom", "-fill", "x", "-pady", 8});
  t.call({"ttk::button", buttons + ".detect", "-text", "Detect numbers", "-command",
          commands_.add([this] { detect(); })});
  t.call({"pack", buttons + ".detect", "-side", "left"});
  t.call({"ttk::button", buttons + ".add", "-text", "Add format", "-command",
          commands_.add([this] { add(); })});
  t.call({"pack", buttons + ".add", "-side", "left", "-padx", 6});
  make_message_label(t, msg_.label, msg_.var, style::kMessage);
  t.call({"pack", msg_.label, "-side", "left", "-fill", "x", "-expand", 1, "-padx",
          tk::Obj::list({10, 0})});

  // 3. The example on the left, its numbers and the role buttons on the right.
  const std::string mid = tab + ".mid";
  t.call({"ttk::frame", mid});
  // Packed after all the bottom rows, mid takes whatever height remains between the name row and
  // those rows.
  t.call({"pack", mid, "-fill", "both", "-expand", 1, "-pady", tk::Obj::list({8, 0})});
  t.call({"ttk::frame", mid + ".left"});
  t.call({"pack", mid + ".left", "-side", "left", "-fill", "both", "-expand", 1});
  t.call({"ttk::label", mid + ".left.label", "-text", "Paste the whole signal message below:"});
  t.call({"pack", mid + ".left.label", "-anchor", "w"});
  t.call({"text", kFmtIn, "-height", 6, "-wrap", "word", "-font", style::text_font()});
  t.call({"pack", kFmtIn, "-fill", "both", "-expand", 1});
  const std::string right = mid + ".right";
  t.call({"ttk::frame", right});
  t.call({"pack", right, "-side", "left", "-fill", "y", "-padx", tk::Obj::list({10, 0})});
  t.call({"ttk::label", right + ".label", "-text",
          "Numbers found (select a row, then set its role):"});
  t.call({"pack", right + ".label", "-anchor", "w"});
  // The role buttons before the numbers: a short window shrinks the list, not the buttons.
  t.call({"ttk::frame", right + ".roles"});
  t.call({"pack", right + ".roles", "-side", "bottom", "-anchor", "w"});
  t.call({"ttk::frame", right + ".treef"});
  t.call({"pack", right + ".treef", "-fill", "y", "-expand", 1});
  make_tree(t, right + ".treef",
            {{"n", "#", 30},
             {"value", "Value", 90},
             {"label", "Written before it", 150},
             {"role", "Role", 70}},
            {.height = 5, .selectmode = "extended"});
  // Button rN gets role kNumberRoles[N], so button names follow the order of kNumberRoles.
  for (size_t i = 0; i < kNumberRoles.size(); ++i) {
    const NumberRole role = kNumberRoles[i];
    const std::string b = right + ".roles.r" + std::to_string(i);
    t.call({"ttk::button", b, "-text", std::string(role_caption(role)), "-width", 7, "-command",
            commands_.add([this, role] { set_role(role); })});
    t.call({"pack", b, "-side", "left", "-padx", 1});
  }

  // 8. Start empty, fill the provider choices, show the saved formats.
  show_providers();
  show_saved();
}

void CustomSignalTab::show_providers() {
  // Rebuilt from the current settings on each call; the placeholder is set only when no choice
  // exists, so a provider already chosen stays.
  std::vector<std::string> choices = {kAllProviders};
  for (const Provider& p : s_.settings.values().providers) choices.push_back(p.name);
  s_.tk.call({std::string(kTab) + ".row.prov", "configure", "-values", tk::Obj::list(choices)});
  if (s_.var(vars::kFmtProv).empty()) s_.set_var(vars::kFmtProv, kAllProviders);
}

void CustomSignalTab::detect() {
  // Replaces every row with a fresh detection, dropping any role set by hand.
  rows_ = qv::fmt_detect(whole_text(s_.tk, kFmtIn));
  show_rows();
  if (rows_.empty()) {
    msg_.refused(s_.tk, "No numbers found in the message.");
  } else {
    msg_.done(s_.tk, "Check the roles (fix any row with the buttons), then press 'Add format'.");
  }
}

void CustomSignalTab::show_rows() {
  auto& t = s_.tk;
  clear_tree(t, kFmtTree);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const DetectedNumber& r = rows_[i];
    // Each item's id is its index in rows_, which set_role parses back; the # column counts from
    // 1.
    t.call(
        {kFmtTree, "insert", "", "end", "-id", std::to_string(i), "-values",
         tk::Obj::list({std::to_string(i + 1), r.value, r.label, std::string(to_text(r.role))})});
  }
}

void CustomSignalTab::set_role(NumberRole role) {
  // The raw selection list is kept so it can be restored after show_rows clears and refills the
  // tree.
  const tk::Obj selection = s_.tk.call({kFmtTree, "selection"});
  const std::vector<std::string> ids = list_texts(selection);
  if (ids.empty()) {
    msg_.refused(s_.tk, "Select a number in the list first.");
    return;
  }
  for (const std::string& id : ids) {
    const size_t i = std::stoul(id);
    // Ids come from show_rows, and the bounds check skips any id beyond rows_.
    if (i < rows_.size()) rows_[i].role = role;
  }
  show_rows();
  s_.tk.call({kFmtTree, "selection", "set", selection});
}

void CustomSignalTab::add() {
  const std::string text(trimmed(whole_text(s_.tk, kFmtIn)));
  if (text.empty()) {
    msg_.refused(s_.tk, "Paste a signal message first.");
    return;
  }
  // Detects only when no rows exist, so roles set by hand survive; after the example is changed,
  // the old rows stay until detect or clear_detected runs.
  if (rows_.empty()) detect();
  std::vector<NumberRole> roles;
  for (const DetectedNumber& r : rows_) roles.push_back(r.role);
  const auto has = [&](NumberRole role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
  };
  // SL and TP are required; an ENTRY number is not.
  if (!has(NumberRole::kStopLoss) || !has(NumberRole::kTakeProfit)) {
    msg_.refused(s_.tk, "A format needs at least one SL and one TP number.");
    return;
  }
  const auto rules = s_.rules.current();
  std::string name(trimmed(s_.var(vars::kFmtName)));
  if (name.empty()) name = "Format " + std::to_string(rules->formats.size() + 1);
  std::string prov = s_.var(vars::kFmtProv);
  // The placeholder choice is stored as an empty provider, meaning all providers.
  if (prov.starts_with("(all")) prov.clear();

  Json record = Json::object();
  record["name"] = name;
  record["provider"] = prov;
  record["symbol"] = upper_trimmed(s_.var(vars::kFmtSym));
  record["sample"] = text;
  record["roles"] = roles;
  record["pattern"] = fmt_build(text, roles);
  const LocalDateTime created = local_reading(s_.desktop.now());
  // The local date followed by the first five characters of the local time text, hours and
  // minutes.
  record["created"] = local_date_text(created) + " " + local_time_text(created).substr(0, 5);
  CustomFormat format = custom_format_from_json(record);

  // Checked on its own example, with the settings of the provider it is meant for.
  Provider pp = kDefaultProvider;
  // With no provider, or a name that matches no configured provider, the default provider settings
  // are used for the check.
  if (const Provider* named = prov.empty() ? nullptr : s_.settings.provider_named(prov))
    pp = *named;
  // No result means the pattern did not match; a result that is not ok matched but gave no valid
  // signal, such as a message without BUY or SELL.
  const std::optional<ParseResult> result = qv::fmt_apply(format, text, pp);
  if (!result) {
    msg_.refused(s_.tk, "The format did not match its own example - check the roles.");
    return;
  }
  if (!result->ok()) {
    msg_.refused(s_.tk, "Not saved: " + result->reason());
    return;
  }

  // The rules are copied, changed and saved whole; when save_rules returns false, given msg_, the
  // list is not redrawn and nothing is logged.
  CustomRules changed = *rules;
  const std::string key = ascii_upper(name);
  // A name equal ignoring ASCII case replaces the old format, and the new one goes to the end; for
  // example, saving "gold" removes "Gold" and appends "gold".
  std::erase_if(changed.formats, [&](const CustomFormat& f) { return ascii_upper(f.name) == key; });
  changed.formats.push_back(std::move(format));
  if (!s_.save_rules(std::move(changed), msg_)) return;
  show_saved();
  msg_.done(s_.tk, "Added '" + name + "': " + describe(*result->sig));
  s_.log.write("Custom signal format added: '" + name + "' (" +
               (prov.empty() ? "all providers" : prov) + ")");
}

void CustomSignalTab::show_saved() {
  auto& t = s_.tk;
  clear_tree(t, kFmtList);
  const auto rules = s_.rules.current();
  for (size_t i = 0; i < rules->formats.size(); ++i) {
    const CustomFormat& f = rules->formats[i];
    // A blank or all-space provider is shown as the placeholder.
    const std::string used_for = trimmed(f.provider).empty() ? kAllProviders : f.provider;
    t.call({kFmtList, "insert", "", "end", "-id", std::to_string(i), "-values",
            tk::Obj::list({f.name, used_for, roles_summary(f.roles),
                           example_line(text_member(f.record, "sample"))})});
  }
  s_.set_var(vars::kFmtCount,
             "Saved formats (stored permanently): " + std::to_string(rules->formats.size()));
}

void CustomSignalTab::remove() {
  // Only the first selected id is used.
  const std::vector<std::string> ids = list_texts(s_.tk.call({kFmtList, "selection"}));
  if (ids.empty()) {
    msg_.refused(s_.tk, "Select a saved format first.");
    return;
  }
  CustomRules changed = *s_.rules.current();
  const size_t i = std::stoul(ids[0]);
  // An id past the end does nothing and shows no message.
  if (i >= changed.formats.size()) return;
  const std::string name = changed.formats[i].name;
  changed.formats.erase(changed.formats.begin() + static_cast<std::ptrdiff_t>(i));
  if (!s_.save_rules(std::move(changed), msg_)) return;
  show_saved();
  msg_.done(s_.tk, "Removed '" + name + "'");
}

void CustomSignalTab::load() {
  const std::vector<std::string> ids = list_texts(s_.tk.call({kFmtList, "selection"}));
  if (ids.empty()) {
    msg_.refused(s_.tk, "Select a saved format first.");
    return;
  }
  const auto rules = s_.rules.current();
  const size_t i = std::stoul(ids[0]);
  if (i >= rules->formats.size()) return;
  const CustomFormat& f = rules->formats[i];
  s_.set_var(vars::kFmtName, f.name);
  s_.set_var(vars::kFmtSym, f.symbol);
  s_.set_var(vars::kFmtProv, f.provider.empty() ? kAllProviders : f.provider);
  const std::string sample = text_member(f.record, "sample");
  s_.tk.call({kFmtIn, "delete", "1.0", "end"});
  s_.tk.call({kFmtIn, "insert", "1.0", sample});
  // Roles are detected anew from the stored sample, then the saved roles overwrite them by
  // position; rows beyond the saved roles keep their detected role.
  rows_ = qv::fmt_detect(sample);
  // A stored text that is no role gives its number nothing when a message is read: shown as
  // ignored.
  for (size_t k = 0; k < rows_.size() && k < f.roles.size(); ++k) {
    rows_[k].role = f.roles[k].value_or(NumberRole::kIgnore);
  }
  show_rows();
  msg_.done(s_.tk, "Loaded. Change what you need and press 'Add format' to save it again.");
}

}  // namespace qv
