#include "parser/normalize.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(NormalizeSmoke, Basics) {
  EXPECT_EQ(normalize("gold buy now\nsl 4260"), "GOLD BUY NOW\nSL 4260");
  EXPECT_EQ(normalize("\u0412UY"), "BUY");
  EXPECT_EQ(normalize("TP1 \u2192 4286"), "TP1   4286");
  EXPECT_EQ(normalize("1\uFE0F\u20E3"), "1");
  EXPECT_EQ(normalize("\u0664\u0662\u0667\u0662\u066B\u0665"), "4272.5");
  EXPECT_EQ(detect_symbol("EUR/USD SELL LIMIT").symbol, "EURUSD");
  EXPECT_EQ(plain_name("\U0001F1EC\U0001F1E7 Gold \u1D20\u026A\u1D18"), "GB Gold VIP");
  EXPECT_DOUBLE_EQ(expand("4295", "05"), 4305.0);
  EXPECT_DOUBLE_EQ(expand("1.0850", "70"), 1.087);
}

}  // namespace
}  // namespace qv
