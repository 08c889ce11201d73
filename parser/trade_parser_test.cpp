/*
 * Runs parse_signal over sample messages, with a provider built from JSON for each one, and
 * compares a one-line outcome with the expected text. Every row in the tables goes through run and
 * outcome. The expected strings rely on the empty provider's settings: lots 0.04, default symbol
 * XAUUSD and a 3.0% stop-loss distance limit. The tables follow the parse order: rejects before
 * the trade path, direction and symbol, entries, take profits, provider settings, and the choice
 * between a trade and a command.
 */
#include "parser/trade_parser.h"

#include <gtest/gtest.h>

#include "parser/validation.h"

namespace qv {
namespace {

// The parse as one line: the description of the record, or the reason.
std::string outcome(std::string_view text, const Json& provider = Json::object(),
                    const CustomRules* rules = nullptr) {
  const ParseResult r = parse_signal(text, provider_from_json(provider), rules);
  // A result must carry either a record or a reason. A result with both fails every comparison,
  // because this marker is returned instead.
  if (r.sig && (r.code != RejectCode::kNone || !r.detail.empty())) return "BOTH RECORD AND REASON";
  return r.sig ? describe(*r.sig) : "REJECT: " + r.reason();
}

// One table row. Its name labels a failed expectation, and its provider JSON becomes the Provider
// for that row only.
struct Case {
  const char* name;
  const char* text;
  Json provider;
  const char* expected;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.provider), c.expected) << c.name;
}

// The emoji message normalises to blank text, so it is rejected like "". Ignore and require words
// are upper-cased and matched as substrings in list order: "VIPER" hits "vip", and with "vip,news"
// VIP is reported although NEWS comes first in the text. A default symbol of only spaces trims to
// nothing, so the parse finds no symbol.
TEST(ParseSignal, StepsBeforeTheTradePath) {
  run({
      {"emoji only", "\xF0\x9F\x94\xA5 \xE2\x9C\x85  \n", {}, "REJECT: empty message"},
      {"nothing at all", "", {}, "REJECT: empty message"},
      {"ignore word is a substring test",
       "VIPER GOLD BUY 4272 SL 4262 TP 4290",
       {{"ignore_words", "news, vip"}},
       "REJECT: contains ignored word 'VIP'"},
      {"ignore words in order",
       "NEWS VIP",
       {{"ignore_words", "vip,news"}},
       "REJECT: contains ignored word 'VIP'"},
      {"require word missing",
       "GOLD BUY 4272 SL 4262 TP 4290",
       {{"require_words", "gold, signal"}},
       "REJECT: missing required word 'SIGNAL'"},
      {"require words present",
       "Gold signal BUY 4272 SL 4262 TP 4290",
       {{"require_words", "gold, signal"}},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04"},
      {"no direction", "GOLD 4272 SL 4262 TP 4290", {}, "REJECT: no BUY/SELL"},
      {"no stop loss", "GOLD BUY 4272", {}, "REJECT: no stop loss"},
      {"no symbol and no default",
       "BUY 4272 SL 4262 TP 4290",
       {{"default_symbol", "  "}},
       "REJECT: no symbol and no default symbol set"},
      {"default symbol trimmed and upper-cased",
       "BUY 1.2500 SL 1.2450 TP 1.2600",
       {{"default_symbol", " gbpusd "}},
       "BUY GBPUSD  entry 1.25  SL 1.245  TP 1.26  lots 0.04"},
      {"no take profit", "GOLD BUY 4272 SL 4262", {}, "REJECT: no take profit"},
  });
}

// A pair of two codes beats the alias GOLD elsewhere in the message, and the first direction word
// decides the side. The span of US30 is blanked before prices are read, so its 30 is not taken for
// an entry.
TEST(ParseSignal, DirectionAndSymbol) {
  run({
      {"first direction word decides",
       "GOLD SELL 4272 SL 4282 TP 4260\nbuy more later",
       {},
       "SELL XAUUSD  entry 4272  SL 4282  TP 4260  lots 0.04"},
      {"LONG is a buy",
       "GOING LONG GOLD 4272 SL 4262 TP 4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04"},
      {"BEARISH is a sell",
       "BEARISH GOLD 4272 SL 4282 TP 4260",
       {},
       "SELL XAUUSD  entry 4272  SL 4282  TP 4260  lots 0.04"},
      {"pair wins over alias",
       "GOLD and EURUSD BUY 1.0850 SL 1.0800 TP 1.0900",
       {},
       "BUY EURUSD  entry 1.085  SL 1.08  TP 1.09  lots 0.04"},
      {"symbol digits are no prices",
       "US30 BUY 42150\nSL 42050\nTP1 42300\nTP2 42450",
       {},
       "BUY US30  entry 42150  SL 42050  TP 42300 / 42450  lots 0.04"},
      {"no symbol word: default symbol",
       "BUY 4272 SL 4262 TP 4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04"},
  });
}

// These rows trace find_entry. "4272/65" expands to 4265 and is ordered to 4265-4272, and
// "4295/05" wraps to 4305. In "BUY STOP 4272" the stop-loss pattern reads STOP 4272 as the SL, so
// the SL equals the entry and the buy is rejected. A stop-loss label right before the number, a
// label word between direction and number, or a line break after the direction each leave the
// entry at market.
TEST(ParseSignal, Entries) {
  run({
      {"market: no number on the direction line",
       "GOLD BUY NOW\nSL: 4260\nTP1: 4280\nTP2: 4290",
       {},
       "BUY XAUUSD  entry market  SL 4260  TP 4280 / 4290  lots 0.04"},
      {"label with @ and shorthand",
       "EUR/USD SELL LIMIT @ 1.0850/70\nStop Loss: 1.0905\nTake Profit 1: 1.0810\n"
       "Take Profit 2: 1.0780",
       {},
       "SELL EURUSD  entry 1.085-1.087  SL 1.0905  TP 1.081 / 1.078  lots 0.04"},
      {"zone from the direction line",
       "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270",
       {},
       "SELL XAUUSD  entry 4301-4305  SL 4312  TP 4295 / 4288 / 4270  lots 0.04"},
      {"direction line price",
       "BUY XAUUSD 4272\nSL 4262\nTP 4280",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"zone ordered",
       "GOLD BUY 4272/65\nSL 4255\nTP 4290",
       {},
       "BUY XAUUSD  entry 4265-4272  SL 4255  TP 4290  lots 0.04"},
      {"shorthand wraps",
       "GOLD SELL ENTRY 4295/05\nSL 4315\nTP 4280",
       {},
       "SELL XAUUSD  entry 4295-4305  SL 4315  TP 4280  lots 0.04"},
      {"AND joins an entry zone",
       "GOLD BUY ZONE 4270 AND 4275\nSL 4260\nTP 4290",
       {},
       "BUY XAUUSD  entry 4270-4275  SL 4260  TP 4290  lots 0.04"},
      {"BUY STOP: the STOP is the first stop-loss label",
       "GOLD BUY STOP 4272\nSL 4262\nTP 4290",
       {},
       "REJECT: BUY with SL not below entry"},
      {"BUY LIMIT is an entry label",
       "GOLD BUY LIMIT 4272\nSL 4262\nTP 4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04"},
      {"stop-loss label right before the number",
       "GOLD BUY S/L 4250\nTP 4280",
       {},
       "BUY XAUUSD  entry market  SL 4250  TP 4280  lots 0.04"},
      {"label word between direction and number",
       "GOLD BUY SL 4250 TP 4280",
       {},
       "BUY XAUUSD  entry market  SL 4250  TP 4280  lots 0.04"},
      {"direction line does not cross a line break",
       "GOLD SELL\n4272\nSL 4282\nTP 4260",
       {},
       "SELL XAUUSD  entry market  SL 4282  TP 4260  lots 0.04"},
  });
}

TEST(ParseSignal, TakeProfits) {
  // The shorthand 4330/50 expands to 4350. find_take_profits keeps the target nearer the entry:
  // 4330 for the buy from 4272, and 4350 for the sell from 4380.
  const char* optional = "GOLD BUY 4272\nSL 4262\nTP1 4280\nTP2 4290\nTP4 4330/50 (Optional)";
  const char* optional_sell = "GOLD SELL 4380\nSL 4390\nTP1 4370\nTP2 4360\nTP4 4330/50 (Optional)";
  // Numbered targets come first, ordered by number, and unnumbered ones follow. A repeated number
  // keeps its first price, a second label on the same line is lost, and targets marked open or
  // running are dropped.
  run({
      {"unnumbered list",
       "BUY XAUUSD 4272\nSL 4262\nTP 4280/4290/4300",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290 / 4300  lots 0.04"},
      {"numbered label with a list reads a list",
       "BUY XAUUSD 4272\nSL 4262\nTP1: 4280/4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290  lots 0.04"},
      {"comma and bar lists",
       "BUY XAUUSD 4272\nSL 4262\nTP 4280, 4290 | 4300",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290 / 4300  lots 0.04"},
      {"optional shorthand target, buy",
       optional,
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290 / 4330  lots 0.04"},
      {"optional shorthand target, sell",
       optional_sell,
       {},
       "SELL XAUUSD  entry 4380  SL 4390  TP 4370 / 4360 / 4350  lots 0.04"},
      {"optional target skipped",
       optional,
       {{"skip_optional_tp", true}},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290  lots 0.04"},
      {"open target",
       "GOLD BUY 4272\nSL 4262\nTP1 4280\nTP3: 4310 open",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"running target",
       "GOLD BUY 4272\nSL 4262\nTP1 4280\nTP3 4310 RUNNING",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"first TP with a number wins",
       "GOLD BUY 4272\nSL 4262\nTP1 4280\nTP1 4285",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"one label per line",
       "GOLD BUY 4272\nSL 4262\nTP1 4280 TP2 4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"numbered before unnumbered, by number",
       "GOLD SELL 4300\nSL 4310\nTP 4250\nTP2 4280\nTP1 4290",
       {},
       "SELL XAUUSD  entry 4300  SL 4310  TP 4290 / 4280 / 4250  lots 0.04"},
      {"heading without number is ignored",
       "GOLD BUY 4272\nSL 4262\nTAKE PROFIT:\nTP1 4280\nTP2 4290",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290  lots 0.04"},
  });
}

// The offset of 0.5 is added to the entry, the stop loss and the take profit alike. The 2000/1900
// trade has its stop 100 away, 5% of the entry, which is over the default 3.0% limit; max_sl_pct 0
// switches the check off.
TEST(ParseSignal, ProviderSettingsReachTheRecord) {
  run({
      {"offset and lots",
       "GOLD BUY 4272\nSL 4265\nTP 4290",
       {{"price_offset", 0.5}, {"lots", 0.1}},
       "BUY XAUUSD  entry 4272.5  SL 4265.5  TP 4290.5  lots 0.1"},
      {"distance limit",
       "GOLD BUY 2000\nSL 1900\nTP 2100",
       {},
       "REJECT: SL 5.00% from entry (limit 3.0%)"},
      {"distance check off",
       "GOLD BUY 2000\nSL 1900\nTP 2100",
       {{"max_sl_pct", 0}},
       "BUY XAUUSD  entry 2000  SL 1900  TP 2100  lots 0.04"},
  });
}

// A direction word with a stop-loss or take-profit label makes a trade, even when a close phrase
// follows. Without labels, the message goes to the command parser first. Without a direction word,
// an SL label becomes a stop-loss move. A command's description shows the trade fields it does not
// use as market, 0 and empty.
TEST(ParseSignal, NewTradeIsNeverReadAsCommand) {
  run({
      {"close in a full trade",
       "GOLD BUY 4272 SL 4262 TP 4290\nclose half at TP1",
       {},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4290  lots 0.04"},
      {"direction without labels goes to commands first",
       "BUY GOLD\nclose all",
       {},
       "CLOSE XAUUSD  entry market  SL 0  TP   lots 0"},
      {"no direction word: stop-loss label is a move",
       "GOLD\nSL: 4260\nTP 4290",
       {},
       "MODIFY_SL XAUUSD  entry market  SL 0  TP   lots 0"},
  });
}

// A colon-less heading line "TAKE PROFIT" once took the next line's "TP1" for a target "1" and
// lost that level; a heading followed by bare prices keeps reading as it always did.
TEST(ParseSignal, TakeProfitHeadingLine) {
  // Labelled lines under a bare TAKE PROFIT heading keep both levels, even after a blank line.
  // Dashed or bare prices under the heading yield only the first target.
  run({
      {"labelled lines under a heading",
       "BUY GOLD 2350 SL 2340\nTAKE PROFIT\nTP1 2360\nTP2 2370",
       {},
       "BUY XAUUSD  entry 2350  SL 2340  TP 2360 / 2370  lots 0.04"},
      {"labelled lines under a heading after a blank line",
       "BUY GOLD 2350 SL 2340\nTAKE PROFIT\n\n  TP1 2360\nTP2 2370",
       {},
       "BUY XAUUSD  entry 2350  SL 2340  TP 2360 / 2370  lots 0.04"},
      {"dashed lines under a heading",
       "BUY GOLD 2350 SL 2340\nTAKE PROFIT\n- 2360\n- 2370",
       {},
       "BUY XAUUSD  entry 2350  SL 2340  TP 2360  lots 0.04"},
      {"bare prices under a heading",
       "BUY GOLD 2350 SL 2340\nTAKE PROFIT\n2360\n2370",
       {},
       "BUY XAUUSD  entry 2350  SL 2340  TP 2360  lots 0.04"},
  });
}

TEST(ParseSignal, CustomIgnoreComesFirst) {
  // The ignore phrase matches "Good Morning" in any case. It is checked before the provider's
  // ignore words, so the custom rule is the one reported.
  CustomRules rules = custom_rules_from_json({{"ignore", {"good morning"}}});
  EXPECT_EQ(outcome("Good Morning traders! GOLD BUY 4272 SL 4262 TP 4290", {}, &rules),
            "REJECT: matched custom ignore rule: 'good morning'");
  // An ignore phrase beats the provider's own ignore words.
  EXPECT_EQ(outcome("GOOD MORNING VIP", {{"ignore_words", "vip"}}, &rules),
            "REJECT: matched custom ignore rule: 'good morning'");
}

}  // namespace
}  // namespace qv
