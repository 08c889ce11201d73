/*
 * Tests custom formats end to end. Formats are built from a sample with fmt_build, loaded through
 * custom_format_from_json like stored ones, and applied with fmt_apply, custom_format_hit or
 * parse_signal. The cases cover the mapping of roles to groups, optional later take profits, the
 * fallback order for symbols, and the reasons a matched message gives. They also cover provider
 * scoping, the first-match rule, and hand-edited patterns that fail to compile or hit their match
 * limits.
 */
#include "parser/custom_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "parser/custom_format_internal.h"
#include "parser/normalize.h"
#include "parser/trade_parser.h"

namespace qv {

using namespace internal;
namespace {

using enum NumberRole;

using ::testing::ElementsAre;

// Its numbers in order are 4272, 77, 4265, 4286, 4295, 4310, 4330, 50, 0.50 and 1, so index 1 of a
// role list belongs to the 77.
const char* const kGoldSample =
    "DIRECTION: BUY\nENTRY: 4272/77\nSTOP LOSS: 4265\nTP1 4286\nTP2 4295\nTP3 4310\nTP4 4330/50\n"
    "RISK: 0.50% - 1%";

// The roles exactly as fmt_detect guesses them, one per number of the text.
std::vector<NumberRole> detected_roles(std::string_view text) {
  std::vector<NumberRole> roles;
  for (const auto& row : fmt_detect(text)) roles.push_back(row.role);
  return roles;
}

CustomFormat make_format(std::string name, std::string pattern, std::vector<NumberRole> roles,
                         std::string provider = "", std::string symbol = "") {
  // Through the loader's own path, so patterns run with the limits of stored ones.
  return custom_format_from_json(Json{{"name", name},
                                      {"provider", provider},
                                      {"symbol", symbol},
                                      {"sample", ""},
                                      {"roles", roles},
                                      {"pattern", pattern},
                                      {"created", "2025-01-01 12:00"}});
}

// A format learned from `sample` with the roles fmt_detect guesses.
CustomFormat learned(std::string name, std::string_view sample, std::string provider = "",
                     std::string symbol = "") {
  const auto roles = detected_roles(sample);
  return make_format(std::move(name), fmt_build(sample, roles), roles, std::move(provider),
                     std::move(symbol));
}

CustomRules rules_of(std::vector<CustomFormat> formats) {
  CustomRules rules;
  rules.formats = std::move(formats);
  return rules;
}

// The gold format as the user saves it: the detected roles with 77 corrected to the second
// entry (detection ignores it as too small to be a price).
CustomFormat gold_format() {
  auto roles = detected_roles(kGoldSample);
  // at() throws if detection found fewer than two numbers, instead of writing past the end.
  roles.at(1) = kEntry;
  return make_format("Gold VIP", fmt_build(kGoldSample, roles), roles);
}

TEST(FmtApply, ReadsItsOwnSample) {
  const auto res = fmt_apply(gold_format(), kGoldSample, kDefaultProvider);
  ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
  const Signal& s = *res->sig;
  EXPECT_EQ(s.symbol, "XAUUSD");  // the provider's default: the sample names no symbol
  EXPECT_EQ(s.side, Side::kBuy);
  EXPECT_EQ(s.entry_lo, 4272.0);
  EXPECT_EQ(s.entry_hi, 4277.0);  // 77 read as shorthand of the first entry
  EXPECT_EQ(s.sl, 4265.0);
  EXPECT_THAT(s.tps, ElementsAre(4286.0, 4295.0, 4310.0, 4330.0));
  EXPECT_EQ(s.lots, kDefaultProvider.lots);
  EXPECT_EQ(s.format, "Gold VIP");
}

// Detection leaves 77 ignored, so only one entry is captured and the zone collapses to the single
// price 4272.
TEST(FmtApply, DetectedRolesReadOneEntry) {
  const auto res = fmt_apply(learned("Gold VIP", kGoldSample), kGoldSample, kDefaultProvider);
  ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
  EXPECT_EQ(res->sig->entry_lo, 4272.0);
  EXPECT_EQ(res->sig->entry_hi, 4272.0);
}

TEST(FmtApply, LaterTakeProfitsAreOptional) {
  const struct {
    const char* text;
    std::string dir;
    double lo, hi;
    std::array<double, 4> tps;
  } cases[] = {
      {"DIRECTION: BUY\nENTRY: 4272/77\nSTOP LOSS: 4265\nTP1 4286\nTP2 4295\nRISK: 0.50% - 1%",
       "BUY",
       4272.0,
       4277.0,
       {4286.0, 4295.0, 0.0, 0.0}},
      {"DIRECTION: SELL\nENTRY: 4301/05\nSTOP LOSS: 4312\nTP1 4295\nTP2 4288\nTP3 4270",
       "SELL",
       4301.0,
       4305.0,
       {4295.0, 4288.0, 4270.0, 0.0}},
      // The first target is not optional.
      {"DIRECTION: BUY\nENTRY: 4272/77\nSTOP LOSS: 4265\nRISK: 1%", "", 0, 0, {}},
  };
  // A message without any target must give nullopt, a failed match, rather than a rejected trade.
  for (const auto& c : cases) {
    const auto res = fmt_apply(gold_format(), c.text, kDefaultProvider);
    if (c.dir.empty()) {
      EXPECT_FALSE(res) << c.text;
      continue;
    }
    // In the SELL case the shorthand 05 after 4301 becomes 4305, and take profits that were not
    // captured read 0.
    ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
    EXPECT_EQ(res->sig->dir_text(), c.dir);
    EXPECT_EQ(res->sig->entry_lo, c.lo);
    EXPECT_EQ(res->sig->entry_hi, c.hi);
    EXPECT_EQ(res->sig->tps, c.tps);
  }
}

// A different layout fails the whole pattern, and an empty message fails too; both give nullopt.
TEST(FmtApply, MessageOfAnotherLayoutIsNoMatch) {
  EXPECT_FALSE(fmt_apply(learned("Gold VIP", kGoldSample), "GOLD BUY NOW\nSL: 4260\nTP: 4280",
                         kDefaultProvider));
  EXPECT_FALSE(fmt_apply(learned("Gold VIP", kGoldSample), "", kDefaultProvider));
}

// Each case matches the pattern but gives a reason. Together they follow the order of fmt_apply's
// checks: direction, symbol, stop loss role, then the checks of finish_signal.
TEST(FmtApply, Reasons) {
  Provider no_default = kDefaultProvider;
  // Blank after trimming, so the last fallback for the symbol also yields nothing.
  no_default.default_symbol = "  ";
  const std::string layout = "ENTRY: 4272\nSTOP LOSS: 4265\nTP1 4286";
  const std::vector<NumberRole> roles = {kEntry, kStopLoss, kTakeProfit};
  const CustomFormat fmt = make_format("Mine", fmt_build(layout, roles), roles);
  // The NoStop format ignores the 4265, so it has no stop loss capture even though the text holds
  // one.
  const struct {
    CustomFormat fmt;
    std::string text;
    Provider p;
    std::string reason;
  } cases[] = {
      {fmt, layout, kDefaultProvider, "custom format 'Mine': no BUY/SELL in the message"},
      {fmt, "BUY\n" + layout, no_default,
       "custom format 'Mine': no symbol (set one on the format)"},
      {make_format("NoStop", fmt_build(layout, {kEntry, kIgnore, kTakeProfit}),
                   {kEntry, kIgnore, kTakeProfit}),
       "BUY GOLD\n" + layout, kDefaultProvider, "custom format 'NoStop': no stop loss role"},
      // The last checks of every trade apply, with the format named.
      {fmt, "SELL GOLD\n" + layout, kDefaultProvider,
       "custom format 'Mine': SELL with SL not above entry"},
  };
  for (const auto& c : cases) {
    const auto res = fmt_apply(c.fmt, c.text, c.p);
    ASSERT_TRUE(res) << c.text;
    EXPECT_FALSE(res->sig);
    EXPECT_EQ(res->reason(), c.reason);
  }
}

// A symbol found in the message beats the format's, which beats the provider default; the format's
// and the provider's are trimmed and upper-cased.
TEST(FmtApply, SymbolFromMessageThenFormatThenProvider) {
  const std::string layout = "ENTRY: 1.0850\nSL: 1.0820\nTP: 1.0900";
  const std::vector<NumberRole> roles = {kEntry, kStopLoss, kTakeProfit};
  Provider p = kDefaultProvider;
  p.default_symbol = " usdjpy ";
  const auto symbol_of = [&](const CustomFormat& f, const std::string& text) {
    const auto res = fmt_apply(f, text, p);
    return res && res->sig ? res->sig->symbol : "(" + (res ? res->reason() : "no match") + ")";
  };
  const CustomFormat with_symbol =
      make_format("F", fmt_build(layout, roles), roles, "", " eurusd ");
  const CustomFormat without = make_format("F", fmt_build(layout, roles), roles);
  EXPECT_EQ(symbol_of(with_symbol, "GBP/USD BUY\n" + layout), "GBPUSD");
  EXPECT_EQ(symbol_of(with_symbol, "BUY\n" + layout), "EURUSD");
  EXPECT_EQ(symbol_of(without, "BUY\n" + layout), "USDJPY");
}

TEST(FmtApply, MarketOrderUsesTheFirstStopLoss) {
  // No entry role: a market order. Only the first stop loss is used.
  const std::string layout = "GOLD BUY\nSL 4260 OR 4250\nTP 4290";
  // Both stop losses get groups, so groups 1 and 2 read 4260 and 4250, and only the first reaches
  // the trade.
  const std::vector<NumberRole> roles = {kStopLoss, kStopLoss, kTakeProfit};
  const auto res =
      fmt_apply(make_format("M", fmt_build(layout, roles), roles), layout, kDefaultProvider);
  ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
  // No entry role, so both ends of the zone stay 0.
  EXPECT_EQ(res->sig->entry_lo, 0.0);
  EXPECT_EQ(res->sig->entry_hi, 0.0);
  EXPECT_EQ(res->sig->sl, 4260.0);
}

TEST(FmtApply, StoredTextThatIsNoRoleKeepsItsCaptureAndGivesNothing) {
  // Group 1 belongs to "STOP", which is no role: 4250 is neither entry nor stop loss.
  const CustomFormat f = custom_format_from_json(Json{{"name", "Edited"},
                                                      {"roles", {"STOP", "SL", "IGNORE", "TP"}},
                                                      {"pattern", R"(BUY (\d+) (\d+) \d+ (\d+))"}});
  // The uncaptured \d+ takes the 7, so groups 1, 2 and 3 read 4250, 4260 and 4290 for STOP, SL and
  // TP.
  const auto res = fmt_apply(f, "GOLD BUY 4250 4260 7 4290", kDefaultProvider);
  ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
  EXPECT_EQ(res->sig->entry_lo, 0.0);
  EXPECT_EQ(res->sig->sl, 4260.0);
  EXPECT_EQ(res->sig->tps, (std::array<double, 4>{4290.0, 0.0, 0.0, 0.0}));
}

TEST(FmtApply, PatternThatDidNotCompileIsNoMatch) {
  const CustomFormat broken = make_format("Broken", "(ENTRY", {kEntry});
  // A pattern that fails to compile leaves regex null; fmt_apply then gives nullopt, not a reason.
  ASSERT_FALSE(broken.regex);
  EXPECT_FALSE(fmt_apply(broken, kGoldSample, kDefaultProvider));
}

TEST(FmtApply, HandEditedPatternThatCapturesNoNumber) {
  // Captures that are no plain number count as absent instead of being guessed at.
  const CustomFormat f = make_format("Odd", R"((BUY)[\s\S]*?SL\D*(\d+)[\s\S]*?TP\D*(\d+))",
                                     {kEntry, kStopLoss, kTakeProfit});
  // Group 1 captures "BUY", which plain_number rejects, so the entry stays 0 while the SL and TP
  // are still read.
  const auto res = fmt_apply(f, "GOLD BUY\nSL 4260\nTP 4290", kDefaultProvider);
  ASSERT_TRUE(res && res->sig) << (res ? res->reason() : "no match");
  EXPECT_EQ(res->sig->entry_lo, 0.0);
  EXPECT_EQ(res->sig->sl, 4260.0);
}

TEST(FmtApply, PathologicalHandEditedPatternsGiveUp) {
  // Exponential backtracking on a long message: the search stops at its match limit and
  // counts as no match instead of hanging the parse. (Patterns run on the upper-case text.)
  const std::string long_text(4000, 'a');
  for (const char* pattern :
       {"(A+)+$", R"(([\s\S]*?)*X)", R"(([\s\S]*?)*!\d)", R"((\w+\s?)+\d$)", R"(((A|AA)+)+!B)"}) {
    const CustomFormat f = make_format("Slow", pattern, {kIgnore});
    // Requiring a compiled regex makes sure the nullopt below comes from the search itself, not
    // from a missing pattern.
    ASSERT_TRUE(f.regex) << pattern;
    EXPECT_FALSE(fmt_apply(f, long_text + "!", kDefaultProvider)) << pattern;
  }
}

// A null rule set and one without formats both give nullopt.
TEST(CustomFormatHit, NothingToTry) {
  EXPECT_FALSE(custom_format_hit(nullptr, normalize(kGoldSample), kDefaultProvider));
  const CustomRules empty;
  EXPECT_FALSE(custom_format_hit(&empty, normalize(kGoldSample), kDefaultProvider));
}

TEST(CustomFormatHit, ProviderScopeIsExactAfterTrimming) {
  // The GOLD line puts a symbol in the message, so a format that is tried must yield a trade named
  // F, not a reason.
  const std::string msg = std::string("GOLD\n") + kGoldSample;
  const struct {
    const char* scope;
    const char* provider_name;
    bool tried;
  } cases[] = {
      {"", "anyone", true},
      {"Gold VIP", "Gold VIP", true},
      {"  Gold VIP ", "Gold VIP\t", true},
      {"Gold VIP", "gold vip", false},
      {"Gold VIP", "Gold VIP 2", false},
      {"Gold VIP", "", false},
  };
  // Case and extra text both count: "gold vip" and "Gold VIP 2" are not tried, and a scoped format
  // never applies to a nameless provider.
  for (const auto& c : cases) {
    const CustomRules rules = rules_of({learned("F", kGoldSample, c.scope)});
    Provider p = kDefaultProvider;
    p.name = c.provider_name;
    const auto res = custom_format_hit(&rules, normalize(msg), p);
    EXPECT_EQ(res.has_value(), c.tried) << c.scope << " / " << c.provider_name;
    if (res) {
      ASSERT_TRUE(res->sig) << res->reason();
      EXPECT_EQ(res->sig->format, "F");
    }
  }
}

// The four formats are tried in list order: other_layout does not match and broken has no pattern,
// so First decides before Second is reached.
TEST(CustomFormatHit, FirstMatchingFormatDecides) {
  const std::string no_dir = "ENTRY: 4272/77\nSTOP LOSS: 4265\nTP1 4286\nTP2 4295";
  const CustomFormat other_layout = learned("Other", "GOLD BUY NOW\nSL: 4260\nTP: 4280");
  const CustomFormat broken = make_format("Broken", "(", {kEntry});
  const CustomFormat first = learned("First", kGoldSample);
  const CustomFormat second = learned("Second", kGoldSample);
  const CustomRules rules = rules_of({other_layout, broken, first, second});

  // A reason ends the search too: the later format that would match is not tried.
  auto res = custom_format_hit(&rules, normalize(no_dir), kDefaultProvider);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->reason(), "custom format 'First': no BUY/SELL in the message");

  res = custom_format_hit(&rules, normalize("BUY\n" + no_dir), kDefaultProvider);
  ASSERT_TRUE(res && res->sig);
  EXPECT_EQ(res->sig->format, "First");

  // No format matches plain chat, so the result is nullopt rather than a reason.
  EXPECT_FALSE(custom_format_hit(&rules, normalize("hello traders"), kDefaultProvider));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The parser's view: a format's signal is the result; a format's reason is only a note on
// the built-in reader's own rejection.
TEST(CustomFormatInParser, SignalReasonAndNote) {
  // RISK and PROFIT are simply the lines whose numbers the roles make stop loss and take profit;
  // 4272 and 77 are both entries.
  const std::string layout = "ENTRY 4272/77\nRISK 4265\nPROFIT 4286";
  const std::vector<NumberRole> roles = {kEntry, kEntry, kStopLoss, kTakeProfit};
  const CustomRules rules = rules_of({make_format("Plain", fmt_build(layout, roles), roles)});

  ParseResult res = parse_signal("BUY GOLD\n" + layout, kDefaultProvider, &rules);
  ASSERT_TRUE(res.sig) << res.reason();
  EXPECT_EQ(res.sig->format, "Plain");
  EXPECT_EQ(res.sig->entry_hi, 4277.0);
  EXPECT_EQ(res.sig->sl, 4265.0);

  // No direction: parse_signal keeps its own reason and appends the format's reason as a note in
  // parentheses.
  res = parse_signal(layout, kDefaultProvider, &rules);
  EXPECT_FALSE(res.sig);
  EXPECT_EQ(res.reason(),
            "no BUY/SELL  (custom format tried: custom format 'Plain': no BUY/SELL in the "
            "message)");

  // RISK 4290 lies above the BUY entry, so the format's trade is rejected; the parse's own reason
  // comes first and the format's follows.
  res = parse_signal("BUY GOLD\nENTRY 4272/77\nRISK 4290\nPROFIT 4300", kDefaultProvider, &rules);
  EXPECT_FALSE(res.sig);
  EXPECT_EQ(res.reason(),
            "no stop loss  (custom format tried: custom format 'Plain': BUY with SL not below "
            "entry)");

  // Nothing matches: the built-in result alone.
  res = parse_signal("GOLD BUY NOW\nSL: 4260\nTP1: 4280", kDefaultProvider, &rules);
  // This layout differs from the format's, so the format gives nullopt and the signal carries no
  // format name.
  ASSERT_TRUE(res.sig) << res.reason();
  EXPECT_FALSE(res.sig->format);

  // The format fails, the built-in reader accepts: no note, no format.
  const std::string msg = "BUY GOLD\nENTRY 4272\nSL 4265\nTP 4286";
  const std::vector<NumberRole> no_stop = {kEntry, kIgnore, kTakeProfit};
  const CustomRules rules2 = rules_of({make_format("NoStop", fmt_build(msg, no_stop), no_stop)});
  // The format does give a result here (the reason "no stop loss role"), yet parse_signal drops it
  // when its own reading succeeds.
  ASSERT_TRUE(custom_format_hit(&rules2, normalize(msg), kDefaultProvider));
  res = parse_signal(msg, kDefaultProvider, &rules2);
  ASSERT_TRUE(res.sig) << res.reason();
  EXPECT_FALSE(res.sig->format);
}

TEST(CustomFormatInParser, HandEditedFormatsNeverStopTheParse) {
  const CustomRules rules = custom_rules_from_json(Json::parse(R"({"formats": [
      {"name": "unclosed", "pattern": "(ENTRY", "roles": ["ENTRY"]},
      {"name": "nested", "pattern": "(A+)+$", "roles": []},
      {"name": "lazy", "pattern": "([\\s\\S]*?)*X\\d", "roles": []}]})"));
  ASSERT_EQ(rules.formats.size(), 3u);
  // The unclosed pattern is kept as a format without a regex rather than being dropped.
  EXPECT_FALSE(rules.formats[0].regex);
  // 4000 letters after a readable signal are fed to the nested and lazy patterns, which must give
  // up and leave the built-in trade without a format.
  const std::string long_signal =
      "GOLD BUY NOW\nSL: 4260\nTP1: 4280\n" + std::string(4000, 'a') + "X";
  const ParseResult res = parse_signal(long_signal, kDefaultProvider, &rules);
  ASSERT_TRUE(res.sig) << res.reason();
  EXPECT_FALSE(res.sig->format);
}

}  // namespace
}  // namespace qv
