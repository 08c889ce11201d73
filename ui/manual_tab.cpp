/*
 * Builds the tab for sending a typed message as if it came from a chosen provider. The tab has a
 * read-only provider list filled from the settings, a text box seeded with an example, and a bar
 * with Preview, Send and a message line. Both buttons parse the whole text with the chosen
 * provider and a snapshot of the current custom rules. Preview writes only the message line, and
 * falls back to the default provider when none is chosen. Send refuses without a provider, stores
 * the settings, then runs the parsed signal as a worker job and reports the signal number it gets
 * back.
 */
#include "ui/manual_tab.h"

#include "app/constants.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_vars.h"

namespace qv {

namespace {

constexpr const char* kTab = ".nb.manual";
constexpr const char* kManualIn = ".nb.manual.in";
constexpr const char* kBlurbText =
    "Type a signal (or a command like \"close XAUUSD\") and send it as if it came from a "
    "provider. It is copied to MT4/MT5 exactly like a real signal.";

}  // namespace

ManualTab::ManualTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host), commands_(services.tk) {
  auto& t = s_.tk;
  // The message line starts empty, so a message left from an earlier build is not shown.
  s_.set_var(vars::kManualMsg, "");
  t.call({"ttk::label", tab + ".title", "-text", "Send a custom signal or command", "-font",
          style::title_font()});
  t.call({"pack", tab + ".title", "-anchor", "w"});
  // The wrap width is scaled for the screen's scaling, as the window sizes are.
  t.call({"ttk::label", tab + ".blurb", "-foreground", style::kBlurb, "-wraplength", scaled(t, 820),
          "-justify", "left", "-text", kBlurbText});
  t.call({"pack", tab + ".blurb", "-anchor", "w", "-pady", tk::Obj::list({2, 10})});

  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".label", "-text", "Send as provider:"});
  t.call({"pack", row + ".label", "-side", "left"});
  // Read-only, the list only takes names from its values, and chosen_provider looks the choice up
  // by that name.
  t.call({"ttk::combobox", row + ".prov", "-textvariable", vars::kManualProv, "-state", "readonly",
          "-width", 32});
  t.call({"pack", row + ".prov", "-side", "left", "-padx", 6});
  t.call({"ttk::label", row + ".note", "-text", "(uses that provider's symbol/lots settings)",
          "-foreground", style::kHint});
  t.call({"pack", row + ".note", "-side", "left"});

  t.call({"ttk::label", tab + ".inlabel", "-text", "Message:"});
  t.call({"pack", tab + ".inlabel", "-anchor", "w", "-pady", tk::Obj::list({10, 2})});

  // The bar is packed before the message box so that a short window shrinks the box, not it.
  const std::string bar = tab + ".bar";
  t.call({"ttk::frame", bar});
  t.call({"pack", bar, "-side", "bottom", "-fill", "x", "-pady", 10});
  // Both buttons pack to the right, so Preview, packed first, sits at the edge and Send sits to
  // its left. The message line takes what remains.
  t.call({"ttk::button", bar + ".preview", "-text", "Preview", "-command",
          commands_.add([this] { preview(); })});
  t.call({"pack", bar + ".preview", "-side", "right", "-padx", 6});
  t.call({"ttk::button", bar + ".send", "-text", "Send now", "-style", "Big.TButton", "-command",
          commands_.add([this] { send(); })});
  t.call({"pack", bar + ".send", "-side", "right"});
  make_message_label(t, bar + ".msg", vars::kManualMsg, style::kMessage);
  t.call({"pack", bar + ".msg", "-side", "left", "-fill", "x", "-expand", 1});

  // Packed last and expanding, the text box gets whatever height the title rows and the bar leave.
  t.call({"text", kManualIn, "-height", 10, "-wrap", "word", "-font", style::text_font()});
  t.call({"pack", kManualIn, "-fill", "both", "-expand", 1});
  t.call({kManualIn, "insert", "1.0", "BUY XAUUSD 4350\nSL 4340\nTP1 4360\nTP2 4370\nTP3 4380"});

  show_providers();
}

void ManualTab::show_providers() {
  const std::string prov = std::string(kTab) + ".row.prov";
  std::vector<std::string> names;
  for (const Provider& p : s_.settings.values().providers) names.push_back(p.name);
  s_.tk.call({prov, "configure", "-values", tk::Obj::list(names)});
  // A default is set only when nothing is chosen. A choice that no longer names a provider is
  // kept, and chosen_provider then returns nullopt.
  if (!names.empty() && s_.var(vars::kManualProv).empty()) {
    s_.set_var(vars::kManualProv, names.front());
  }
}

// A name that no provider has gives nullopt. A match is returned by value, so later edits to the
// settings leave it unchanged.
std::optional<Provider> ManualTab::chosen_provider() const {
  const std::string chosen = s_.var(vars::kManualProv);
  const Provider* named = s_.settings.provider_named(chosen);
  if (named == nullptr) return std::nullopt;
  return *named;
}

void ManualTab::preview() {
  const std::optional<Provider> prov = chosen_provider();
  // The rules are held for the whole parse, so a change published meanwhile cannot swap them out
  // mid-parse.
  const auto rules = s_.rules.current();
  const ParseResult r =
      parse_signal(whole_text(s_.tk, kManualIn), prov ? *prov : kDefaultProvider, rules.get());
  if (!r.ok()) {
    s_.set_var(vars::kManualMsg, "Not a valid signal: " + r.reason());
    return;
  }
  const Signal& sig = *r.sig;
  // A trade is described in full, while a command shows only its action and symbol.
  s_.set_var(vars::kManualMsg,
             "Will send: " + (sig.is_trade() ? describe(sig)
                                             : std::string(sig.action_text()) + " " + sig.symbol));
}

void ManualTab::send() {
  Desktop& desk = s_.desktop;
  const std::string title(kAppName);
  const std::optional<Provider> prov = chosen_provider();
  if (!prov) {
    // A missing provider gets an info box, not an error, and nothing is parsed.
    desk.info(".", title, "Add a provider first (tab 2), then pick one here.");
    return;
  }
  const auto rules = s_.rules.current();
  const ParseResult r = parse_signal(whole_text(s_.tk, kManualIn), *prov, rules.get());
  if (!r.ok()) {
    desk.error(".", title, "Not a valid signal:\n" + r.reason());
    return;
  }
  // The signal goes to the output folder the account tab shows, even one typed a moment ago.
  host_.store_settings();
  // Numbered, written and recorded by the worker's copy step, like a copied Telegram signal;
  // its log line and live row come back through the queue before this completion runs.
  s_.jobs.run(
      [this, p = *prov, sig = *r.sig, folder = s_.settings.values().output_dir](OnDone done) {
        return s_.worker.send_manual(p, sig, folder, std::move(done));
      },
      [this, name = prov->name](const JobValue& value) {
        // Only a SentSignal result updates the message line. Any other value leaves the line as it
        // was.
        if (const auto* sent = std::get_if<SentSignal>(&value)) {
          s_.set_var(vars::kManualMsg, "Sent #" + std::to_string(sent->uid) + " as " + name + ".");
        }
      },
      [this, title](std::exception_ptr e) {
        // A failure is shown in a box whose text starts with the prefix given here.
        s_.jobs.show_error(e, {".", title, "Could not send: "});
      });
}

}  // namespace qv
