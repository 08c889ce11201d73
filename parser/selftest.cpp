/*
 * Runs fixed messages through parse_signal and prints one line per result: the eight trade samples
 * with the default provider, the branded sample again with optional targets skipped, four display
 * names through plain_name and name_key, and five management messages. Every input is a
 * compile-time constant and no custom rules are passed, so the output depends only on the parser
 * code, which lets the golden test compare it line by line.
 */
#include "parser/selftest.h"

#include <string>
#include <string_view>

#include "app/text.h"
#include "parser/normalize.h"
#include "parser/number_format.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"

namespace qv {
namespace {

// key is the printed label, padded to 8 columns.
struct Sample {
  std::string_view key;
  std::string_view text;
};

// A branded post: emoji, arrows, a heading without a number, shorthand and an optional
// last target.
constexpr std::string_view kBranded =
    "Aurelion | GOLD SIGNAL \U0001F7E1\n"
    "DIRECTION: \U0001F4F6 BUY\n"
    "ENTRY: 4272/77\n"
    "STOP LOSS: 4265 \U0001F6E1\uFE0F\n"
    "\n"
    "TAKE PROFIT:\n"
    " TP1 \u2192 4286\n"
    " TP2 \u2192 4295\n"
    " TP3 \u2192 4310\n"
    " TP4 \u21924330/50 (Optional)\n"
    "\n"
    "RISK: 0.50% - 1% Max\n"
    "Patience pays, discipline wins.";

// The samples cover shorthand zones such as 4272/77, a range, a market entry, a forex pair with
// decimal prices, a slash-separated target list, an index symbol, and two messages that open no
// trade.
constexpr Sample kSamples[] = {
    {"branded", kBranded},
    {"compact", "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270"},
    {"now", "GOLD BUY NOW\nSL: 4260\nTP1: 4280\nTP2: 4290"},
    {"forex",
     "EUR/USD SELL LIMIT @ 1.0850/70\nStop Loss: 1.0905\nTake Profit 1: 1.0810\n"
     "Take Profit 2: 1.0780"},
    {"tp_list", "BUY XAUUSD 4272\nSL 4262\nTP 4280/4290/4300"},
    {"us30", "US30 BUY 42150\nSL 42050\nTP1 42300\nTP2 42450"},
    {"result", "GOLD TP1 HIT \U0001F525 +140 pips"},
    {"update", "Move SL to entry on gold now"},
};

// The names use small-capital and mathematical-bold letters, a trademark sign and an emoji, each
// of which plain_name must reduce to plain text.
constexpr std::string_view kDisplayNames[] = {
    "\u0262\u1D0F\u029F\u1D05 \u1D18\u0280\u1D0F \u1D1B\u0280\u1D00\u1D05\u1D07\u0280\uA731.",
    "Pip Hunters \u2122",
    "London Session Traders",
    "\U0001D400\U0001D40B\U0001D40F\U0001D407\U0001D400 FX \U0001F525",
};

constexpr std::string_view kManagement[] = {
    "TP: 1\uFE0F\u20E3 \u2705", "TP 2.0",     "XAUUSD TP: 3 \u2705\u2705",
    "Move TP to 4150",          "SL to 4121",
};

// Pads `s` with spaces to `width` characters (code points, not bytes).
std::string padded(std::string_view s, size_t width) {
  const size_t chars = code_point_count(s);
  std::string out(s);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

std::string in_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  out += s;
  out += '\'';
  return out;
}

}  // namespace

void self_test(std::ostream& out) {
  // No provider record: the defaults apply (XAUUSD, 0.04 lots, 3.0 % limit); no custom rules.
  for (const Sample& s : kSamples) {
    const ParseResult r = parse_signal(s.text, kDefaultProvider, nullptr);
    out << padded(s.key, 8) << " -> " << (r.sig ? describe(*r.sig) : "REJECT: " + r.reason())
        << '\n';
  }

  Provider skip_optional = kDefaultProvider;
  // With this flag the last target, marked "(Optional)" in the branded sample, is dropped, leaving
  // three targets instead of four.
  skip_optional.skip_optional_tp = true;
  const ParseResult branded = parse_signal(kBranded, skip_optional, nullptr);
  out << "skip optional: " << (branded.sig ? describe(*branded.sig) : "REJECT: " + branded.reason())
      << '\n';

  for (std::string_view n : kDisplayNames) {
    out << "plain_name: " << in_quotes(n) << " -> " << in_quotes(plain_name(n)) << "  key "
        << name_key(n) << '\n';
  }

  Provider gold = kDefaultProvider;
  gold.default_symbol = "XAUUSD";
  for (std::string_view t : kManagement) {
    const ParseResult r = parse_signal(t, gold, nullptr);
    out << "mgmt " << padded(in_quotes(t), 28) << " -> ";
    if (r.sig) {
      // A management record prints its action and, only when it carries one, its price; "CLOSE_TP
      // " with a trailing space is the no-price case.
      out << r.sig->action_text() << ' ' << (r.sig->price ? real_text(*r.sig->price) : "");
    } else {
      out << "IGNORED: " << r.reason();
    }
    out << '\n';
  }
}

}  // namespace qv
