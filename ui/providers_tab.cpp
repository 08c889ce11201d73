// The providers tab: the list of signal sources, add / edit through ProviderDialog, enable,
// disable, remove, copy a chat id or EA name, and a restart of listening after a change.
#include <algorithm>

#include "app/constants.h"
#include "bridge/signal_file.h"
#include "parser/normalize.h"
#include "parser/number_format.h"
#include "ui/main_window.h"
#include "ui/provider_dialog.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

constexpr TreeColumn PROVIDER_COLUMNS[] = {
    {"on", "On", 40},
    {"name", "Name", 160},
    {"eaname", "Name the EA sees", 150},
    {"chatid", "Chat ID", 130},
    {"chat", "Telegram chat", 230},
    {"sender", "Only from", 110},
    {"symbol", "Default symbol", 100},
    {"lots", "Lots", 50},
};

}  // namespace

void MainWindow::build_providers_tab(const std::string& tab) {
  auto& t = tk();
  std::vector<std::string> ids;
  for (const auto& c : PROVIDER_COLUMNS) ids.push_back(c.id);
  t.call({"ttk::treeview", PROVIDER_TREE, "-columns", tk::Obj::list(ids), "-show", "headings",
          "-selectmode", "browse"});
  for (const auto& c : PROVIDER_COLUMNS) {
    t.call({PROVIDER_TREE, "heading", c.id, "-text", c.heading, "-anchor", "w"});
    t.call({PROVIDER_TREE, "column", c.id, "-width", c.width, "-anchor", "w"});
  }
  t.call({"pack", PROVIDER_TREE, "-fill", "both", "-expand", 1});
  t.call({"bind", PROVIDER_TREE, "<Double-1>", command([this] { edit_provider(); })});

  const std::string row = tab + ".buttons";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x", "-pady", 8});
  const auto button = [&](const char* name, const char* text, std::function<void()> fn,
                          tk::Obj padx) {
    const std::string w = row + "." + name;
    t.call({"ttk::button", w, "-text", text, "-command", command(std::move(fn))});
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
  button(
      "copyid", "Copy chat ID", [this] { copy_provider_field("chat_id"); }, tk::Obj::list({18, 0}));
  button(
      "copyname", "Copy EA name", [this] { copy_provider_field("eaname"); }, 6);

  for (const auto& [name, text] :
       {std::pair{"note1",
                  "EA input 'Only these providers' accepts the EA name or the chat ID (comma "
                  "separated). The chat ID keeps working even if the channel is renamed."},
        std::pair{"note2",
                  "Tip: join the channel in your Telegram app first, then use 'Pick from my "
                  "chats' when adding it."}}) {
    t.call({"ttk::label", tab + "." + name, "-text", text, "-foreground", style::HINT});
    t.call({"pack", tab + "." + name, "-anchor", "w"});
  }
  fill_providers();
}

void MainWindow::fill_providers() {
  auto& t = tk();
  clear_tree(t, PROVIDER_TREE);
  for (const Provider& p : cfg.providers) {
    t.call({PROVIDER_TREE, "insert", "", "end", "-id", p.id, "-values",
            tk::Obj::list({p.enabled ? "\u2714" : "\u2716", p.name, plain_name(p.name),
                           std::to_string(p.chat_id), p.chat_title, p.sender_filter,
                           p.default_symbol, real_text(p.lots)})});
  }
  for (auto& refresh : provider_choice_refreshers) refresh();
}

std::optional<size_t> MainWindow::selected_provider() {
  const std::vector<std::string> selection = list_texts(tk().call({PROVIDER_TREE, "selection"}));
  if (selection.empty()) {
    context().desktop.info(".", std::string(APP_NAME), "Select a provider in the list first.");
    return std::nullopt;
  }
  const std::string& id = selection.front();
  for (size_t i = 0; i < cfg.providers.size(); ++i) {
    if (cfg.providers[i].id == id) return i;
  }
  return std::nullopt;
}

void MainWindow::copy_provider_field(const std::string& field) {
  const auto index = selected_provider();
  if (!index) return;
  const Provider& p = cfg.providers[*index];
  const std::string value = field == "chat_id" ? std::to_string(p.chat_id) : plain_name(p.name);
  tk().call({"clipboard", "clear"});
  tk().call({"clipboard", "append", "--", value});
  log("Copied to clipboard: " + value);
}

void MainWindow::add_provider() {
  if (need_signin()) return;
  dialog_ = ProviderDialog::open(*this, std::nullopt);
}

void MainWindow::edit_provider() {
  const auto index = selected_provider();
  if (!index) return;
  if (need_signin()) return;
  dialog_ = ProviderDialog::open(*this, cfg.providers[*index]);
}

void MainWindow::save_provider(const Provider& p) {
  auto found = std::find_if(cfg.providers.begin(), cfg.providers.end(),
                            [&](const Provider& q) { return q.id == p.id; });
  if (found != cfg.providers.end()) {
    *found = p;
  } else {
    cfg.providers.push_back(p);
  }
  save_cfg();
  fill_providers();
  warn_same_ea_name(p);
  restart_if_running();
}

void MainWindow::warn_same_ea_name(const Provider& p) {
  // The expert advisor knows a provider only by the PROVIDER line of its files.
  const std::string seen = signal_provider_text(p.name, p.chat_id);
  for (const Provider& other : cfg.providers) {
    if (other.id == p.id || signal_provider_text(other.name, other.chat_id) != seen) continue;
    const std::string text = "The providers '" + p.name + "' and '" + other.name +
                             "' reach MT4/MT5 under the same name '" + seen +
                             "', so the expert advisor cannot tell their signals apart. Give "
                             "one of them a name that differs in its plain letters or digits.";
    log("Warning: " + text);
    context().desktop.info(".", std::string(APP_NAME), text);
    return;
  }
}

void MainWindow::toggle_provider() {
  const auto index = selected_provider();
  if (!index) return;
  cfg.providers[*index].enabled = !cfg.providers[*index].enabled;
  save_cfg();
  fill_providers();
  restart_if_running();
}

void MainWindow::remove_provider() {
  const auto index = selected_provider();
  if (!index) return;
  const std::string id = cfg.providers[*index].id;
  if (!context().desktop.ask_yes_no(".", std::string(APP_NAME),
                                    "Remove provider '" + cfg.providers[*index].name + "'?")) {
    return;
  }
  std::erase_if(cfg.providers, [&](const Provider& p) { return p.id == id; });
  save_cfg();
  fill_providers();
  restart_if_running();
}

void MainWindow::restart_if_running() {
  if (!listening) return;
  log("Providers changed - restarting listener.");
  start_listening();
}

}  // namespace qv
