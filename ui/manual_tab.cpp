// The manual tab: a signal or command typed by the user and sent as if a provider had posted
// it, through the worker's copy step: numbered from the persistent counter shared with the
// Telegram pipeline, written as a signal file, recorded in the history (trades only), logged
// and shown in the live list.
#include "app/constants.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

constexpr const char* TAB = ".nb.manual";
constexpr const char* MANUAL_IN = ".nb.manual.in";

}  // namespace

void MainWindow::build_manual_tab(const std::string& tab) {
  auto& t = tk();
  set_var(vars::manual_msg, "");
  t.call({"ttk::label", tab + ".title", "-text", "Send a custom signal or command", "-font",
          style::title_font()});
  t.call({"pack", tab + ".title", "-anchor", "w"});
  t.call({"ttk::label", tab + ".blurb", "-foreground", style::BLURB, "-wraplength", 820, "-justify",
          "left", "-text",
          "Type a signal (or a command like \"close XAUUSD\") and send it as if it came from a "
          "provider. It is copied to MT4/MT5 exactly like a real signal."});
  t.call({"pack", tab + ".blurb", "-anchor", "w", "-pady", tk::Obj::list({2, 10})});

  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".label", "-text", "Send as provider:"});
  t.call({"pack", row + ".label", "-side", "left"});
  t.call({"ttk::combobox", row + ".prov", "-textvariable", vars::manual_prov, "-state", "readonly",
          "-width", 32});
  t.call({"pack", row + ".prov", "-side", "left", "-padx", 6});
  t.call({"ttk::label", row + ".note", "-text", "(uses that provider's symbol/lots settings)",
          "-foreground", style::HINT});
  t.call({"pack", row + ".note", "-side", "left"});

  t.call({"ttk::label", tab + ".inlabel", "-text", "Message:"});
  t.call({"pack", tab + ".inlabel", "-anchor", "w", "-pady", tk::Obj::list({10, 2})});

  // The bar is packed before the message box so that a short window shrinks the box, not it.
  const std::string bar = tab + ".bar";
  t.call({"ttk::frame", bar});
  t.call({"pack", bar, "-side", "bottom", "-fill", "x", "-pady", 10});
  t.call({"ttk::button", bar + ".preview", "-text", "Preview", "-command",
          command([this] { manual_preview(); })});
  t.call({"pack", bar + ".preview", "-side", "right", "-padx", 6});
  t.call({"ttk::button", bar + ".send", "-text", "Send now", "-style", "Big.TButton", "-command",
          command([this] { manual_send(); })});
  t.call({"pack", bar + ".send", "-side", "right"});
  make_message_label(t, bar + ".msg", vars::manual_msg, style::MESSAGE);
  t.call({"pack", bar + ".msg", "-side", "left", "-fill", "x", "-expand", 1});

  t.call({"text", MANUAL_IN, "-height", 10, "-wrap", "word", "-font", style::text_font()});
  t.call({"pack", MANUAL_IN, "-fill", "both", "-expand", 1});
  t.call({MANUAL_IN, "insert", "1.0", "BUY XAUUSD 4350\nSL 4340\nTP1 4360\nTP2 4370\nTP3 4380"});

  provider_choice_refreshers.push_back([this] { refresh_manual_providers(); });
  refresh_manual_providers();
}

void MainWindow::refresh_manual_providers() {
  const std::string prov = std::string(TAB) + ".row.prov";
  if (tk().text({"winfo", "exists", prov}) != "1") return;
  std::vector<std::string> names;
  for (const Provider& p : cfg.providers) names.push_back(p.name);
  tk().call({prov, "configure", "-values", tk::Obj::list(names)});
  if (!names.empty() && var(vars::manual_prov).empty()) set_var(vars::manual_prov, names.front());
}

std::optional<Provider> MainWindow::manual_provider() {
  if (tk().text({"winfo", "exists", std::string(TAB) + ".row.prov"}) != "1") return std::nullopt;
  const std::string chosen = var(vars::manual_prov);
  const Provider* named = provider_named(chosen);
  if (named == nullptr) return std::nullopt;
  return *named;
}

void MainWindow::manual_preview() {
  const std::optional<Provider> prov = manual_provider();
  const auto rules = rules_store().current();
  const ParseResult r =
      parse_signal(whole_text(tk(), MANUAL_IN), prov ? *prov : DEFAULT_PROVIDER, rules.get());
  if (!r.ok()) {
    set_var(vars::manual_msg, "Not a valid signal: " + r.reason);
    return;
  }
  const Signal& sig = *r.sig;
  set_var(vars::manual_msg,
          "Will send: " + (sig.is_trade() ? describe(sig) : *sig.action + " " + sig.symbol));
}

void MainWindow::manual_send() {
  Desktop& desk = context().desktop;
  const std::string title(APP_NAME);
  const std::optional<Provider> prov = manual_provider();
  if (!prov) {
    desk.info(".", title, "Add a provider first (tab 2), then pick one here.");
    return;
  }
  const auto rules = rules_store().current();
  const ParseResult r = parse_signal(whole_text(tk(), MANUAL_IN), *prov, rules.get());
  if (!r.ok()) {
    desk.error(".", title, "Not a valid signal:\n" + r.reason);
    return;
  }
  // Numbered, written and recorded by the worker's copy step, like a copied Telegram signal;
  // its log line and live row come back through the queue before this completion runs.
  run_async(
      [this, p = *prov, sig = *r.sig](OnDone done) {
        return context().worker.send_manual(p, sig, cfg.output_dir, std::move(done));
      },
      [this, name = prov->name](const JobValue& value) {
        if (const auto* sent = std::get_if<SentSignal>(&value)) {
          set_var(vars::manual_msg, "Sent #" + std::to_string(sent->uid) + " as " + name + ".");
        }
      },
      [this, title](std::exception_ptr e) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        context().desktop.error(".", title, "Could not send: " + what);
      });
}

}  // namespace qv
