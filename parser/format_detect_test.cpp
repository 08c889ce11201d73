#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"

namespace qv {

using namespace internal;

void PrintTo(NumberRole role, std::ostream* os) { *os << to_text(role); }

void PrintTo(const DetectedNumber& d, std::ostream* os) {
  *os << "{" << d.value << ", \"" << d.label << "\", " << to_text(d.role) << "}";
}

namespace {

using enum NumberRole;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A branded gold post as channels write it: name line, emoji, arrows, shorthand pairs, an
// optional last target and a risk line whose numbers are no prices.
const char* const kBranded =
    "AURUMFX | GOLD SIGNAL \xF0\x9F\x9F\xA1\n"  // yellow circle
    "DIRECTION: \xF0\x9F\x93\xB6 BUY\n"         // antenna bars
    "ENTRY: 4272/77\n"
    "STOP LOSS: 4265 \xF0\x9F\x9B\xA1\n"  // shield
    "\n"
    "TAKE PROFIT:\n"
    " TP1 \xE2\x86\x92 4286\n"
    " TP2 \xE2\x86\x92 4295\n"
    " TP3 \xE2\x86\x92 4310\n"
    " TP4 \xE2\x86\x92"
    "4330/50 (Optional)\n"
    "\n"
    "RISK: 0.50% - 1% Max\n"
    "Discipline beats luck every single day.";

const char* const kCompact = "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270";

const char* const kForex =
    "EUR/USD SELL LIMIT 1.0850/70\nStop Loss: 1.0905\nTake Profit 1: 1.0810\n"
    "Take Profit 2: 1.0780";

std::vector<NumberRole> roles_of(const std::vector<DetectedNumber>& rows) {
  std::vector<NumberRole> roles;
  for (const auto& r : rows) roles.push_back(r.role);
  return roles;
}

TEST(FmtTokens, KindsTextsAndLines) {
  const FmtTokens toks = fmt_tokens("EUR/USD sell limit 1.0850/70\nGold BUYNOW TP1 4272.5%");
  EXPECT_EQ(toks.text, "EUR/USD SELL LIMIT 1.0850/70\nGOLD BUYNOW TP1 4272.5%");
  using K = FmtKind;
  EXPECT_THAT(toks.tokens,
              ElementsAre(FmtToken{K::kWord, "EUR", 0}, FmtToken{K::kWord, "USD", 0},
                          FmtToken{K::kDir, "SELL", 0}, FmtToken{K::kWord, "LIMIT", 0},
                          FmtToken{K::kNum, "1.0850", 0}, FmtToken{K::kNum, "70", 0},
                          FmtToken{K::kSym, "GOLD", 1}, FmtToken{K::kDir, "BUYNOW", 1},
                          FmtToken{K::kWord, "TP1", 1}, FmtToken{K::kNum, "4272.5", 1}));
}

TEST(FmtTokens, SymbolWordsAndLineCount) {
  const FmtTokens toks = fmt_tokens("EURUSD\n\n\nXAUUSD golden");
  ASSERT_EQ(toks.tokens.size(), 3u);
  EXPECT_EQ(toks.tokens[0], (FmtToken{FmtKind::kSym, "EURUSD", 0}));
  EXPECT_EQ(toks.tokens[1], (FmtToken{FmtKind::kSym, "XAUUSD", 3}));
  EXPECT_EQ(toks.tokens[2], (FmtToken{FmtKind::kWord, "GOLDEN", 3}));
  EXPECT_TRUE(fmt_tokens("").tokens.empty());
}

TEST(FmtDetect, CompactSell) {
  EXPECT_THAT(roles_of(fmt_detect(kCompact)),
              ElementsAre(kEntry, kEntry, kStopLoss, kTakeProfit, kTakeProfit, kTakeProfit));
}

TEST(FmtDetect, BrandedGoldPost) {
  EXPECT_THAT(fmt_detect(kBranded), ElementsAreArray(std::vector<DetectedNumber>{
                                        {"4272", "ENTRY", kEntry},
                                        {"77", "", kIgnore},
                                        {"4265", "STOP LOSS", kStopLoss},
                                        {"4286", "TP1", kTakeProfit},
                                        {"4295", "TP2", kTakeProfit},
                                        {"4310", "TP3", kTakeProfit},
                                        {"4330", "TP4", kTakeProfit},
                                        {"50", "", kIgnore},
                                        {"0.50", "RISK", kIgnore},
                                        {"1", "", kIgnore},
                                    }));
}

TEST(FmtDetect, ForexLevelDigitsAreTakeProfits) {
  EXPECT_THAT(fmt_detect(kForex),
              ElementsAreArray(std::vector<DetectedNumber>{
                  {"1.0850", "USD LIMIT", kEntry},  // the direction word is no label
                  {"70", "", kEntry},
                  {"1.0905", "STOP LOSS", kStopLoss},
                  {"1", "TAKE PROFIT", kTakeProfit},
                  {"1.0810", "", kTakeProfit},
                  {"2", "TAKE PROFIT", kTakeProfit},
                  {"1.0780", "", kTakeProfit},
              }));
}

// Numbers the first pass leaves open are placed around the entry by the second.
TEST(FmtDetect, SecondPass) {
  const struct {
    const char* text;
    std::vector<NumberRole> roles;
  } cases[] = {
      // No direction word: an unexplained number is noise.
      {"GOLD 4272 OR 4280\nSL 4260\nTP 4290", {kEntry, kIgnore, kStopLoss, kTakeProfit}},
      // Buy: above the entry is a target, below it a stop unless one was found.
      {"GOLD BUY 4272 OR 4280\nSL 4260\nTP 4290", {kEntry, kTakeProfit, kStopLoss, kTakeProfit}},
      {"GOLD BUY 4272 OR 4265\nSL 4260\nTP 4290", {kEntry, kIgnore, kStopLoss, kTakeProfit}},
      {"GOLD BUY 4272 OR 4265\nTP 4290", {kEntry, kStopLoss, kTakeProfit}},
      // Only the first unexplained number on the stop side becomes the stop.
      {"GOLD BUY 4272 OR 4265 OR 4264\nTP 4290", {kEntry, kStopLoss, kIgnore, kTakeProfit}},
      // Sell: the stop side is above.
      {"GOLD SELL 4272 OR 4265\nTP 4250", {kEntry, kTakeProfit, kTakeProfit}},
      {"GOLD SELL 4272 OR 4280\nTP 4250", {kEntry, kStopLoss, kTakeProfit}},
      // Outside the band of 20 % around the entry.
      {"GOLD BUY 4272 OR 5200\nSL 4260\nTP 4290", {kEntry, kIgnore, kStopLoss, kTakeProfit}},
      // The band's bounds count as inside: 100 +- 20 %.
      {"GOLD BUY 100 OR 120 OR 80", {kEntry, kTakeProfit, kStopLoss}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roles_of(fmt_detect(c.text)), c.roles) << c.text;
  }
}

TEST(FmtDetect, FirstPassRules) {
  const struct {
    const char* text;
    std::vector<NumberRole> roles;
  } cases[] = {
      // The upper median decides what is small: [5, 100] -> 100, so 5 is ignored before
      // its stop-loss label is looked at.
      {"GOLD BUY 100\nSL 5", {kEntry, kIgnore}},
      // A third number right after two entries is not an entry.
      {"GOLD 4272 4277 4280", {kEntry, kEntry, kIgnore}},
      // The label word still stands last before a second number on its line, so it decides
      // before the neighbour rules are looked at.
      {"BUY 4272\nSL 4260 4250\nTP 4290 4300",
       {kEntry, kStopLoss, kStopLoss, kTakeProfit, kTakeProfit}},
      // A word between two numbers breaks the chain.
      {"BUY 4272\nSL 4260 OR 4250", {kEntry, kStopLoss, kIgnore}},
      // An entry needs no label at the start of a line, but not after a stop or target.
      {"4272\nSL 4260", {kEntry, kStopLoss}},
      {"SL 4260\n4272", {kStopLoss, kIgnore}},
      {"AREA 4272", {kEntry}},
      {"CMP 4272\nSL 4260", {kIgnore, kStopLoss}},
      {"", {}},
      {"NO NUMBERS HERE", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roles_of(fmt_detect(c.text)), c.roles) << c.text;
  }
}

TEST(FmtDetect, LabelTakesTheLastTwoPlainWordsSinceThePreviousNumber) {
  const auto rows = fmt_detect("GOLD BUY NOW PRICE 4272\nMY HARD STOP LOSS 4265 THEN 4260");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "NOW PRICE");
  EXPECT_EQ(rows[1].label, "STOP LOSS");
  EXPECT_EQ(rows[2].label, "THEN");
  // Direction and symbol words are no label.
  EXPECT_EQ(fmt_detect("XAUUSD SELL 4301")[0].label, "");
}

}  // namespace
}  // namespace qv
