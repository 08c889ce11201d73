/*
 * Builds and runs the providers tab: a Tk treeview of the configured providers, a row of buttons
 * and two hint labels. Each button handler reads the tree's selection through selected(), maps the
 * row id back to an index into the settings' provider list, and acts on that entry. Toggle and
 * remove go through changed(), and the dialog's save callback goes through save_provider; both
 * paths save the settings, redraw the tree with fill() (which also tells the host) and ask the
 * host to restart listening. The open ProviderDialog is held in dialog_ so that it outlives the
 * call that opened it.
 */
#include "ui/providers_tab.h"

#include <algorithm>

#include "app/constants.h"
#include "bridge/signal_file.h"
#include "parser/number_format.h"
#include "ui/provider_dialog.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_log.h"

namespace qv {

namespace {

// The order of these ids must match the order of the values fill() inserts per row, because the
// treeview assigns -values to columns by position.
const std::vector<TreeColumn>& provider_columns() {
  static const std::vector<TreeColumn> columns = {
      {"on", "On", 40},
      {"name", "Name", 160},
      {"eaname", "Name the EA sees", 150},
      {"chatid", "Chat ID", 130},
      {"chat", "Telegram chat", 230},
      {"sender", "Only from", 110},
      {"symbol", "Default symbol", 100},
      {"lots", "Lots", 50},
  };
  return columns;
}

// The name the expert advisor sees: the PROVIDER line of the provider's signal files.
std::string ea_name(const Provider& p) { return signal_provider_text(p.name, p.chat_id); }

}  // namespace

// The tree is built first so the fill() at the end has a widget to insert into; "browse" allows at
// most one selected row, and selected() takes the first entry of the selection.
ProvidersTab::ProvidersTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host), commands_(services.tk) {
  auto& t = s_.tk;
  std::vector<std::string> ids;
  for (const auto& c : provider_columns()) ids.push_back(c.id);
  t.call({"ttk::treeview", kProviderTree, "-columns", tk::Obj::list(ids), "-show", "headings",
          "-selectmode", "browse"});
  set_tree_columns(t, kProviderTree, provider_columns(), false);
  t.call({"pack", kProviderTree, "-fill", "both", "-expand", 1});
  // Double-clicking a row does the same as the Edit button.
  t.call({"bind", kProviderTree, "<Double-1>", commands_.add([this] { edit_provider(); })});

  // Buttons live at "<tab>.buttons.<name>"; the tests invoke them by these paths, so renaming a
  // button's name breaks them.
  const std::string row = tab + ".buttons";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x", "-pady", 8});
  // Each callback is registered in commands_, which gives back the Tcl command name used as
  // -command; padx is either one number or a two-number left/right list.
  const auto button = [&](const char* name, const char* text, std::function<void()> fn,
                          tk::Obj padx) {
    const std::string w = row + "." + name;
    t.call({"ttk::button", w, "-text", text, "-command", commands_.add(std::move(fn))});
    t.call({"pack", w, "-side", "left", "-padx", padx});
  };
  button(
      "add", "+ Add provider", [this] { add_provider(); }, 0);
  button(
      "edit", "Edit", [this] { edit_provider(); }, 6);
  button(
      "toggle", "Enable / Disable", [this] { toggle_provider(); }, 0);
  button(
      "remove", "Remove", [this] { remove_provider(); }, 6);
  // The wider left padding of {18 0} sets the two copy buttons apart from the editing buttons.
  button(
      "copyid", "Copy chat ID", [this] { copy_field(CopiedField::kChatId); },
      tk::Obj::list({18, 0}));
  button(
      "copyname", "Copy EA name", [this] { copy_field(CopiedField::kEaName); }, 6);

  for (const auto& [name, text] :
       {std::pair{"note1",
                  "EA input 'Only these providers' accepts the EA name or the chat ID (comma "
                  "separated). The chat ID keeps working even if the channel is renamed."},
        std::pair{"note2",
                  "Tip: join the channel in your Telegram app first, then use 'Pick from my "
                  "chats' when adding it."}}) {
    t.call({"ttk::label", tab + "." + name, "-text", text, "-foreground", style::kHint});
    t.call({"pack", tab + "." + name, "-anchor", "w"});
  }
  fill();
}

void ProvidersTab::fill() {
  auto& t = s_.tk;
  // The selected provider stays selected through the redraw, so that the next button acts on
  // it without the user selecting it again.
  const std::vector<std::string> selected = list_texts(t.call({kProviderTree, "selection"}));
  // The tree is emptied and rebuilt on every call, so its rows follow the order of the settings'
  // list; each row's item id is the provider id, which selected() and the tests look rows up by.
  clear_tree(t, kProviderTree);
  for (const Provider& p : s_.settings.values().providers) {
    // Values: enabled mark, name, EA name, chat id, chat title, sender filter, default symbol,
    // then lots as real_text formats them (the tests expect "0.04").
    t.call({kProviderTree, "insert", "", "end", "-id", p.id, "-values",
            tk::Obj::list({p.enabled ? "\u2714" : "\u2716", p.name, ea_name(p),
                           std::to_string(p.chat_id), p.chat_title, p.sender_filter,
                           p.default_symbol, real_text(p.lots)})});
  }
  for (const std::string& id : selected) {
    // A remembered id whose provider was removed is not in the rebuilt tree, and selecting a
    // missing item is a Tcl error, so it is skipped.
    if (t.text({kProviderTree, "exists", id}) != "1") continue;
    t.call({kProviderTree, "selection", "set", id});
    t.call({kProviderTree, "see", id});
  }
  // Called on every redraw, so the host hears of toggles and removals as well as saves.
  host_.providers_changed();
}

// Shows the prompt box and returns nothing when no row is selected; an id with no matching
// provider also returns nothing, without a box.
std::optional<size_t> ProvidersTab::selected() {
  const std::vector<std::string> selection = list_texts(s_.tk.call({kProviderTree, "selection"}));
  if (selection.empty()) {
    s_.desktop.info(".", std::string(kAppName), "Select a provider in the list first.");
    return std::nullopt;
  }
  const std::string& id = selection.front();
  const std::vector<Provider>& providers = s_.settings.values().providers;
  for (size_t i = 0; i < providers.size(); ++i) {
    if (providers[i].id == id) return i;
  }
  return std::nullopt;
}

void ProvidersTab::copy_field(CopiedField field) {
  const auto index = selected();
  if (!index) return;
  const Provider& p = s_.settings.values().providers[*index];
  // The chat id is copied as signed decimal text, e.g. -1002; the EA name is built the same way as
  // the tree's third column.
  const std::string value = field == CopiedField::kChatId ? std::to_string(p.chat_id) : ea_name(p);
  // Clearing first leaves only this value on the clipboard; "--" keeps a value starting with "-",
  // such as "-1002", from being read as an option.
  s_.tk.call({"clipboard", "clear"});
  s_.tk.call({"clipboard", "append", "--", value});
  s_.log.write("Copied to clipboard: " + value);
}

// Adding and editing need no sign-in: only the dialog's look-ups do, and it says so then.
void ProvidersTab::add_provider() { open_dialog(std::nullopt); }

void ProvidersTab::edit_provider() {
  const auto index = selected();
  if (!index) return;
  open_dialog(s_.settings.values().providers[*index]);
}

// Assigning dialog_ drops this tab's hold on any earlier dialog; the callbacks capture this tab,
// and close_dialog resets the pointer when the window closes.
void ProvidersTab::open_dialog(std::optional<Provider> provider) {
  dialog_ = ProviderDialog::open(
      s_, std::move(provider), [this](const Provider& p) { save_provider(p); },
      [this] { return host_.signed_in(); });
}

// Matches by id: an edit replaces its entry and keeps its list position, while a new id is
// appended at the end.
void ProvidersTab::save_provider(const Provider& p) {
  std::vector<Provider>& providers = s_.settings.values().providers;
  auto found = std::find_if(providers.begin(), providers.end(),
                            [&](const Provider& q) { return q.id == p.id; });
  if (found != providers.end()) {
    *found = p;
  } else {
    providers.push_back(p);
  }
  s_.settings.save();
  fill();
  // Runs after p is stored and the list redrawn, so the check compares p against the saved set.
  warn_same_ea_name(p);
  host_.restart_listening("Providers changed - restarting listener.");
}

void ProvidersTab::changed() {
  s_.settings.save();
  fill();
  host_.restart_listening("Providers changed - restarting listener.");
}

void ProvidersTab::warn_same_ea_name(const Provider& p) {
  // The expert advisor knows a provider only by the PROVIDER line of its files.
  const std::string seen = signal_provider_text(p.name, p.chat_id);
  for (const Provider& other : s_.settings.values().providers) {
    // Skips p itself by id; at the first other provider with the same PROVIDER text it warns once
    // in the log and in a box, then stops.
    if (other.id == p.id || signal_provider_text(other.name, other.chat_id) != seen) continue;
    const std::string text = "The providers '" + p.name + "' and '" + other.name +
                             "' reach MT4/MT5 under the same name '" + seen +
                             "', so the expert advisor cannot tell their signals apart. Give "
                             "one of them a name that differs in its plain letters or digits.";
    s_.log.write("Warning: " + text);
    s_.desktop.info(".", std::string(kAppName), text);
    return;
  }
}

void ProvidersTab::toggle_provider() {
  const auto index = selected();
  if (!index) return;
  // A reference into the settings, so the flip changes the stored provider before changed() saves
  // it.
  Provider& p = s_.settings.values().providers[*index];
  p.enabled = !p.enabled;
  changed();
}

void ProvidersTab::remove_provider() {
  const auto index = selected();
  if (!index) return;
  std::vector<Provider>& providers = s_.settings.values().providers;
  // The id is copied out before the question, and the removal goes by id rather than by index.
  const std::string id = providers[*index].id;
  if (!s_.desktop.ask_yes_no(".", std::string(kAppName),
                             "Remove provider '" + providers[*index].name + "'?")) {
    return;
  }
  // Removes every provider with that id, then saves, redraws and restarts listening.
  std::erase_if(providers, [&](const Provider& p) { return p.id == id; });
  changed();
}

}  // namespace qv
