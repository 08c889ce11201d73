/*
 * Checks both formatters against tables of values and expected texts, and each failed case reports
 * its expected text.
 */
#include "parser/number_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

// Cases sit on the edges of real_text's layouts: exponent -5 against -4, sixteen digits just below
// 1e16 against 1e16, signed zero, and an inexact sum that needs seventeen digits.
TEST(RealText, ShortestRoundTripWithPointAndExponentRules) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {4286.0, "4286.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.04, "0.04"},
      {1.087, "1.087"},
      {1.0851, "1.0851"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1.5e-7, "1.5e-07"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {-42.5, "-42.5"},
      {123456789.0, "123456789.0"},
      {1e22, "1e+22"},
      {-1001234567890.0, "-1001234567890.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
  EXPECT_EQ(real_text(std::numeric_limits<double>::infinity()), "inf");
}

TEST(GeneralText, BehavesLikePrintfG) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {4272.0, "4272"},   {1.087, "1.087"},      {0.04, "0.04"},
      {0.0, "0"},         {104250.25, "104250"}, {1234567.0, "1.23457e+06"},
      {0.00001, "1e-05"}, {0.0001, "0.0001"},    {4286.5, "4286.5"},
      {-3.0, "-3"},
  };
  // {:g} cuts 104250.25 to six significant digits and switches to exponent form at 1234567.
  for (const auto& c : cases) EXPECT_EQ(general_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace qv
