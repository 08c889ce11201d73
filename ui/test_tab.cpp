/*
 * Builds the test tab's widgets: a provider chooser, a Parse button, a message box prefilled with
 * a sample gold signal, and a read-only result box. parse() reads the chosen provider name and
 * falls back to kDefaultProvider when no configured provider has that name. It then takes the
 * current custom rule set, runs parse_signal on the message text, and writes test_result_text's
 * rendering into the result box. The choice list is filled by show_providers, in the constructor
 * and whenever it is called again, and is not refreshed otherwise.
 */
#include "ui/test_tab.h"

#include "parser/number_format.h"
#include "parser/trade_parser.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_vars.h"

namespace qv {

namespace {

// The constructor builds under the `tab` path it is given, while show_providers and parse reach
// the widgets through these fixed paths, so the tab has to be built at .nb.test for them to work.
constexpr const char* kTab = ".nb.test";
constexpr const char* kTestIn = ".nb.test.in";
constexpr const char* kTestOut = ".nb.test.out";
// The starting choice. Unless a configured provider carries this exact name, provider_named
// returns null for it and parse uses kDefaultProvider.
constexpr const char* kGeneric = "(generic)";

constexpr const char* kSample =
    "GOLD SIGNAL\n"
    "DIRECTION: BUY\n"
    "ENTRY: 4272/77\n"
    "STOP LOSS: 4265\n"
    "\n"
    "TAKE PROFIT:\n"
    " TP1 \u2192 4286\n"
    " TP2 \u2192 4295\n"
    " TP3 \u2192 4310\n"
    " TP4 \u21924330/50 (Optional)\n";

// What a management command asks the expert advisor to do, in words.
std::string action_words(Action action) {
  // Each case returns, so only an action outside these six reaches the to_text fallback below.
  switch (action) {
    case Action::kModifySl:
      return "move the stop loss";
    case Action::kModifyTp:
      return "move the take profit";
    case Action::kModifyBe:
      return "move the stop loss to breakeven (the entry price)";
    case Action::kClose:
      return "close the open trades";
    case Action::kCloseTp:
      return "a take-profit level was reached";
    case Action::kClosePartial:
      return "close part of the open trades";
  }
  return std::string(to_text(action));
}

// What the test tab shows for a management command: its action, symbol and whichever of the
// new price, level, percentage and breakeven it carries, and the rule that read it.
std::string command_result_text(const Signal& sig) {
  // Dereferenced unchecked: test_result_text calls this only for signals whose is_trade() is
  // false.
  const Action action = *sig.action;
  std::string out = "\u2714 VALID COMMAND";
  out += sig.trigger ? "  (read with custom trigger: \"" + *sig.trigger + "\")"
                     : std::string("  (read by the built-in reader)");
  out += "\n  Action: " + action_words(action) + " (" + std::string(to_text(action)) + ")";
  // A symbol of "*" is spelled out; for example, "close 30% now" read for a provider without a
  // default symbol gives "every symbol (*)".
  out += "\n  Symbol: " + (sig.symbol == "*" ? std::string("every symbol (*)") : sig.symbol);
  if (sig.price) {
    // The price is labelled a take profit only for kModifyTp; any other action carrying a price
    // shows it as a stop loss.
    out +=
        std::string(action == Action::kModifyTp ? "\n  New take profit: " : "\n  New stop loss: ") +
        general_text(*sig.price);
  }
  if (sig.level) out += "\n  Level: TP" + std::to_string(*sig.level);
  if (sig.pct) out += "\n  Percentage to close: " + general_text(*sig.pct) + "%";
  // Shown whenever the flag is present, as "yes" or "no", so an explicit false is not hidden.
  if (sig.be) out += std::string("\n  Stop loss to breakeven too: ") + (*sig.be ? "yes" : "no");
  return out;
}

// What the test tab shows for a parse result.
std::string test_result_text(const ParseResult& result) {
  // A rejection shows the parser's reason, e.g. "NOT A SIGNAL - no BUY/SELL".
  if (!result.ok()) return "\u2716 NOT A SIGNAL - " + result.reason();
  const Signal& sig = *result.sig;
  if (!sig.is_trade()) return command_result_text(sig);
  std::string out = "\u2714 VALID SIGNAL";
  out += sig.format ? "  (read with custom format: " + *sig.format + ")"
                    : std::string("  (read by the built-in reader)");
  out += "\n  Symbol: " + sig.symbol + "   Direction: " + std::string(to_text(sig.side)) +
         "   Lots: " + general_text(sig.lots);
  // A zero low bound means a market order. Otherwise both bounds are shown even when equal: a
  // single entry of 1.0850 prints "1.085 - 1.085".
  out += "\n  Entry: " + (sig.entry_lo == 0
                              ? std::string("market (no entry price)")
                              : general_text(sig.entry_lo) + " - " + general_text(sig.entry_hi));
  out += "\n  Stop loss: " + general_text(sig.sl);
  // Each TP's number comes from its position, and zero slots are skipped without renumbering, so
  // tps {4286, 0, 4310} shows TP1 and TP3.
  for (size_t i = 0; i < sig.tps.size(); ++i) {
    if (sig.tps[i] != 0) {
      out += "\n  TP" + std::to_string(i + 1) + ": " + general_text(sig.tps[i]);
    }
  }
  return out;
}

}  // namespace

// The Parse button's command captures `this`; the class is not copyable, so that pointer stays the
// tab's own for as long as commands_ keeps the command registered.
TestTab::TestTab(TabServices& services, const std::string& tab)
    : s_(services), commands_(services.tk) {
  auto& t = s_.tk;
  const std::string row = tab + ".row";
  t.call({"ttk::frame", row});
  t.call({"pack", row, "-fill", "x"});
  t.call({"ttk::label", row + ".label", "-text", "Use settings of:"});
  t.call({"pack", row + ".label", "-side", "left"});
  t.call({"ttk::combobox", row + ".prov", "-textvariable", vars::kTestProv, "-state", "readonly",
          "-width", 30});
  t.call({"pack", row + ".prov", "-side", "left", "-padx", tk::Obj::list({6, 0})});
  t.call({"ttk::button", row + ".parse", "-text", "Parse message", "-command",
          commands_.add([this] { parse(); })});
  t.call({"pack", row + ".parse", "-side", "left", "-padx", 6});

  t.call({"ttk::label", tab + ".inlabel", "-text", "Paste a signal message from Telegram below:"});
  t.call({"pack", tab + ".inlabel", "-anchor", "w", "-pady", tk::Obj::list({10, 2})});

  // The result comes first in packing order (at the bottom), so that a short window shrinks
  // the message box above it; its scroll bar reaches the lines beyond the sixth.
  const std::string outf = tab + ".outf";
  t.call({"ttk::frame", outf});
  t.call({"pack", outf, "-side", "bottom", "-fill", "x"});
  t.call({"ttk::label", tab + ".outlabel", "-text", "Result:"});
  t.call({"pack", tab + ".outlabel", "-side", "bottom", "-anchor", "w", "-pady",
          tk::Obj::list({10, 2})});
  // Disabled so the user cannot type into the result; parse re-enables it only while writing. The
  // scroll command names a scroll bar created on the next line, which Tk resolves only when it
  // scrolls.
  t.call({"text", kTestOut, "-height", 6, "-wrap", "word", "-font", style::text_font(), "-state",
          "disabled", "-yscrollcommand", outf + ".sb set"});
  t.call({"ttk::scrollbar", outf + ".sb", "-orient", "vertical", "-command",
          tk::Obj::list({kTestOut, "yview"})});
  t.call({"pack", outf + ".sb", "-side", "right", "-fill", "y"});
  // -in places the text widget inside the frame even though its path is a child of the tab itself.
  t.call({"pack", kTestOut, "-in", outf, "-side", "left", "-fill", "x", "-expand", 1});

  t.call({"text", kTestIn, "-height", 14, "-wrap", "word", "-font", style::text_font()});
  // Packed last with -expand, so the message box takes whatever height the result and labels
  // leave.
  t.call({"pack", kTestIn, "-fill", "both", "-expand", 1});
  t.call({kTestIn, "insert", "1.0", kSample});

  show_providers();
  // Set after the list is filled, so the readonly box starts on the generic choice.
  s_.set_var(vars::kTestProv, kGeneric);
}

void TestTab::show_providers() {
  // The generic choice always comes first, followed by the providers in their configured order.
  std::vector<std::string> choices = {kGeneric};
  for (const Provider& p : s_.settings.values().providers) choices.push_back(p.name);
  // Only the offered values change; the chosen name is left as it is, so a provider that has been
  // removed still shows until it is changed, and parse falls back to the defaults for it.
  s_.tk.call({std::string(kTab) + ".row.prov", "configure", "-values", tk::Obj::list(choices)});
}

void TestTab::parse() {
  const std::string chosen = s_.var(vars::kTestProv);
  const Provider* named = s_.settings.provider_named(chosen);
  const Provider* prov = named != nullptr ? named : &kDefaultProvider;
  // Taken once per parse, so a rule added on another tab counts from the next click on.
  const auto rules = s_.rules.current();
  const std::string text = whole_text(s_.tk, kTestIn);
  const std::string result = test_result_text(parse_signal(text, *prov, rules.get()));
  auto& t = s_.tk;
  // The box is made writable just for the replace, then disabled again.
  t.call({kTestOut, "configure", "-state", "normal"});
  t.call({kTestOut, "delete", "1.0", "end"});
  t.call({kTestOut, "insert", "1.0", result});
  t.call({kTestOut, "configure", "-state", "disabled"});
}

}  // namespace qv
