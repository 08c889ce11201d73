#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"

namespace qv {

using namespace internal;

void PrintTo(const DetectedNumber& d, std::ostream* os) {
  *os << "{" << d.value << ", \"" << d.label << "\", " << d.role << "}";
}

namespace {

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

std::vector<std::string> roles_of(const std::vector<DetectedNumber>& rows) {
  std::vector<std::string> roles;
  for (const auto& r : rows) roles.push_back(r.role);
  return roles;
}

TEST(FmtTokens, KindsTextsAndLines) {
  const FmtTokens toks = fmt_tokens("EUR/USD sell limit 1.0850/70\nGold BUYNOW TP1 4272.5%");
  EXPECT_EQ(toks.text, "EUR/USD SELL LIMIT 1.0850/70\nGOLD BUYNOW TP1 4272.5%");
  using K = FmtKind;
  EXPECT_THAT(toks.tokens, ElementsAre(FmtToken{K::WORD, "EUR", 0}, FmtToken{K::WORD, "USD", 0},
                                       FmtToken{K::DIR, "SELL", 0}, FmtToken{K::WORD, "LIMIT", 0},
                                       FmtToken{K::NUM, "1.0850", 0}, FmtToken{K::NUM, "70", 0},
                                       FmtToken{K::SYM, "GOLD", 1}, FmtToken{K::DIR, "BUYNOW", 1},
                                       FmtToken{K::WORD, "TP1", 1}, FmtToken{K::NUM, "4272.5", 1}));
}

TEST(FmtTokens, SymbolWordsAndLineCount) {
  const FmtTokens toks = fmt_tokens("EURUSD\n\n\nXAUUSD golden");
  ASSERT_EQ(toks.tokens.size(), 3u);
  EXPECT_EQ(toks.tokens[0], (FmtToken{FmtKind::SYM, "EURUSD", 0}));
  EXPECT_EQ(toks.tokens[1], (FmtToken{FmtKind::SYM, "XAUUSD", 3}));
  EXPECT_EQ(toks.tokens[2], (FmtToken{FmtKind::WORD, "GOLDEN", 3}));
  EXPECT_TRUE(fmt_tokens("").tokens.empty());
}

TEST(FmtDetect, CompactSell) {
  EXPECT_THAT(roles_of(fmt_detect(kCompact)),
              ElementsAre("ENTRY", "ENTRY", "SL", "TP", "TP", "TP"));
}

TEST(FmtDetect, BrandedGoldPost) {
  EXPECT_THAT(fmt_detect(kBranded), ElementsAreArray(std::vector<DetectedNumber>{
                                        {"4272", "ENTRY", "ENTRY"},
                                        {"77", "", "IGNORE"},
                                        {"4265", "STOP LOSS", "SL"},
                                        {"4286", "TP1", "TP"},
                                        {"4295", "TP2", "TP"},
                                        {"4310", "TP3", "TP"},
                                        {"4330", "TP4", "TP"},
                                        {"50", "", "IGNORE"},
                                        {"0.50", "RISK", "IGNORE"},
                                        {"1", "", "IGNORE"},
                                    }));
}

TEST(FmtDetect, ForexLevelDigitsAreTakeProfits) {
  EXPECT_THAT(fmt_detect(kForex),
              ElementsAreArray(std::vector<DetectedNumber>{
                  {"1.0850", "USD LIMIT", "ENTRY"},  // the direction word is no label
                  {"70", "", "ENTRY"},
                  {"1.0905", "STOP LOSS", "SL"},
                  {"1", "TAKE PROFIT", "TP"},
                  {"1.0810", "", "TP"},
                  {"2", "TAKE PROFIT", "TP"},
                  {"1.0780", "", "TP"},
              }));
}

// Numbers the first pass leaves open are placed around the entry by the second.
TEST(FmtDetect, SecondPass) {
  const struct {
    const char* text;
    std::vector<std::string> roles;
  } cases[] = {
      // No direction word: an unexplained number is noise.
      {"GOLD 4272 OR 4280\nSL 4260\nTP 4290", {"ENTRY", "IGNORE", "SL", "TP"}},
      // Buy: above the entry is a target, below it a stop unless one was found.
      {"GOLD BUY 4272 OR 4280\nSL 4260\nTP 4290", {"ENTRY", "TP", "SL", "TP"}},
      {"GOLD BUY 4272 OR 4265\nSL 4260\nTP 4290", {"ENTRY", "IGNORE", "SL", "TP"}},
      {"GOLD BUY 4272 OR 4265\nTP 4290", {"ENTRY", "SL", "TP"}},
      // Only the first unexplained number on the stop side becomes the stop.
      {"GOLD BUY 4272 OR 4265 OR 4264\nTP 4290", {"ENTRY", "SL", "IGNORE", "TP"}},
      // Sell: the stop side is above.
      {"GOLD SELL 4272 OR 4265\nTP 4250", {"ENTRY", "TP", "TP"}},
      {"GOLD SELL 4272 OR 4280\nTP 4250", {"ENTRY", "SL", "TP"}},
      // Outside the band of 20 % around the entry.
      {"GOLD BUY 4272 OR 5200\nSL 4260\nTP 4290", {"ENTRY", "IGNORE", "SL", "TP"}},
      // The band's bounds count as inside: 100 +- 20 %.
      {"GOLD BUY 100 OR 120 OR 80", {"ENTRY", "TP", "SL"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roles_of(fmt_detect(c.text)), c.roles) << c.text;
  }
}

TEST(FmtDetect, FirstPassRules) {
  const struct {
    const char* text;
    std::vector<std::string> roles;
  } cases[] = {
      // The upper median decides what is small: [5, 100] -> 100, so 5 is ignored before
      // its stop-loss label is looked at.
      {"GOLD BUY 100\nSL 5", {"ENTRY", "IGNORE"}},
      // A third number right after two entries is not an entry.
      {"GOLD 4272 4277 4280", {"ENTRY", "ENTRY", "IGNORE"}},
      // The label word still stands last before a second number on its line, so it decides
      // before the neighbour rules are looked at.
      {"BUY 4272\nSL 4260 4250\nTP 4290 4300", {"ENTRY", "SL", "SL", "TP", "TP"}},
      // A word between two numbers breaks the chain.
      {"BUY 4272\nSL 4260 OR 4250", {"ENTRY", "SL", "IGNORE"}},
      // An entry needs no label at the start of a line, but not after a stop or target.
      {"4272\nSL 4260", {"ENTRY", "SL"}},
      {"SL 4260\n4272", {"SL", "IGNORE"}},
      {"AREA 4272", {"ENTRY"}},
      {"CMP 4272\nSL 4260", {"IGNORE", "SL"}},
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
