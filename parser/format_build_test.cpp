#include <gtest/gtest.h>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"

namespace qv {

using namespace internal;
namespace {

using enum NumberRole;

const std::string kN = "(" + std::string(kNumpat) + ")";
const std::string kAny = R"([\s\S]*?\b)";
const std::string kLazy = "[^A-Z0-9]*?";

std::string optional(const std::string& piece) { return "(?:" + piece + ")?"; }

TEST(FmtBuild, CompactSellPieces) {
  const std::string tp = kAny + "TP" + kLazy + kN;
  EXPECT_EQ(fmt_build("XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270",
                      {kEntry, kEntry, kStopLoss, kTakeProfit, kTakeProfit, kTakeProfit}),
            "^[^0-9]*?" + kN +              // after the symbol and direction words
                "[^0-9]*?" + kN +           // right after the first price
                kAny + "SL" + kLazy + kN +  //
                tp + optional(tp) + optional(tp));
}

TEST(FmtBuild, BrandedGoldPost) {
  const char* text =
      "AURUMFX | GOLD SIGNAL\nDIRECTION: BUY\nENTRY: 4272/77\nSTOP LOSS: 4265\n\nTAKE PROFIT:\n"
      " TP1 -> 4286\n TP2 -> 4295\n TP3 -> 4310\n TP4 ->4330/50 (Optional)\n\nRISK: 0.50% - 1% Max";
  const std::vector<NumberRole> roles = {kEntry,      kIgnore,     kStopLoss,   kTakeProfit,
                                         kTakeProfit, kTakeProfit, kTakeProfit, kIgnore,
                                         kIgnore,     kIgnore};
  EXPECT_EQ(fmt_build(text, roles),
            kAny + "ENTRY" + kLazy + kN +                   //
                kAny + "STOP[^A-Z0-9]*LOSS" + kLazy + kN +  // two-word label
                kAny + "TP1" + kLazy + kN +                 // first target required
                optional(kAny + "TP2" + kLazy + kN) +       //
                optional(kAny + "TP3" + kLazy + kN) +       //
                optional(kAny + "TP4" + kLazy + kN));       // trailing ignored numbers add nothing
}

TEST(FmtBuild, IgnoredNumbersInsideALabel) {
  // The level digits set to IGNORE stay part of the label, matched as any number.
  const std::string got = fmt_build(
      "EUR/USD SELL LIMIT 1.0850/70\nStop Loss: 1.0905\nTake Profit 1: 1.0810\nTake Profit 2: "
      "1.0780",
      {kEntry, kEntry, kStopLoss, kIgnore, kTakeProfit, kIgnore, kTakeProfit});
  const std::string tp =
      kAny + "TAKE[^A-Z0-9]*PROFIT[^A-Z0-9]*" + std::string(kNumpat) + kLazy + kN;
  EXPECT_EQ(got, kAny + "LIMIT" + kLazy + kN + "[^0-9]*?" + kN + kAny + "STOP[^A-Z0-9]*LOSS" +
                     kLazy + kN + tp + optional(tp));
}

TEST(FmtBuild, UnlabelledNumbersCountTheIgnoredOnesBefore) {
  const struct {
    const char* text;
    std::vector<NumberRole> roles;
    std::string pattern;
  } cases[] = {
      // An ignored number on the capture's own line is skipped, not used as a label.
      {"BUY GOLD\n12 4272\n4260",
       {kIgnore, kEntry, kStopLoss},
       "^(?:[^0-9]*?" + std::string(kNumpat) + "){1}[^0-9]*?" + kN + "[^0-9]*?" + kN},
      // Ignored numbers of earlier lines count too.
      {"VIP 7 AND 8\nBUY GOLD\n4272",
       {kIgnore, kIgnore, kEntry},
       "^(?:[^0-9]*?" + std::string(kNumpat) + "){2}[^0-9]*?" + kN},
      // Words before the line's direction or symbol word are no label.
      {"PRICE GOLD BUY 4272", {kEntry}, "^[^0-9]*?" + kN},
      // At most three words, ignored numbers removed from the front.
      {"MY VERY OWN STOP 4260", {kStopLoss}, kAny + "VERY[^A-Z0-9]*OWN[^A-Z0-9]*STOP" + kLazy + kN},
      {"SL 5 AT 4260",
       {kIgnore, kStopLoss},
       kAny + "SL[^A-Z0-9]*" + std::string(kNumpat) + "[^A-Z0-9]*AT" + kLazy + kN},
      {"TP 5 4260",
       {kIgnore, kTakeProfit},
       kAny + "TP[^A-Z0-9]*" + std::string(kNumpat) + kLazy + kN},
      // Roles missing at the end count as IGNORE; nothing to capture gives the empty pattern.
      {"BUY 4272 SL 4260", {kEntry}, "^[^0-9]*?" + kN},
      {"BUY 4272 SL 4260", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_build(c.text, c.roles), c.pattern) << c.text;
  }
}

TEST(FmtBuild, OneCaptureGroupPerNumberThatIsNotIgnored) {
  const std::string pattern =
      fmt_build("BUY 4272/77 SL 4260 TP 4280 4290 4300 RISK 1%",
                {kEntry, kEntry, kStopLoss, kTakeProfit, kTakeProfit, kTakeProfit, kIgnore});
  const Regex re(pattern);
  EXPECT_EQ(re.capture_count(), 6u);
}

}  // namespace
}  // namespace qv
