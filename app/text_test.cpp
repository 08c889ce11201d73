/*
 * Table-driven tests of the UTF-8 helpers and of the number readers. Each row checks the strict
 * and the typed reader side by side, so their differences show in one place.
 */
#include "app/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

TEST(CodePoints, CountsCharactersNotBytes) {
  // "é" is 2 bytes, "€" 3, the emoji 4.
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  // Ten bytes with four lead bytes, so the count is 4.
  EXPECT_EQ(code_point_count("\u00e9\u20ac\U0001F600x"), 4u);
}

TEST(CodePoints, PrefixNeverCutsACharacter) {
  const std::string_view text = "a\u00e9\u20ac\U0001F600";
  const struct {
    size_t n;
    std::string_view want;
  } cases[] = {
      {0, ""}, {1, "a"}, {2, "a\u00e9"}, {3, "a\u00e9\u20ac"}, {4, text}, {50, text},
  };
  for (const auto& c : cases) EXPECT_EQ(code_point_prefix(text, c.n), c.want) << c.n;
}

// The strict readers take only the number itself; what a user types may carry white space and
// a "+" around it.
TEST(WholeNumbers, StrictAndTyped) {
  constexpr auto kNone = std::nullopt;
  const struct {
    std::string_view text;
    std::optional<std::int64_t> strict, typed;
  } cases[] = {
      {"42", 42, 42},
      {"-7", -7, -7},
      {"+42", kNone, 42},
      {"  300\t", kNone, 300},
      {"\u00a0300\u3000", kNone, 300},  // no-break and ideographic spaces
      {"++1", kNone, kNone},
      {"+ 1", kNone, kNone},
      {"", kNone, kNone},
      {"+", kNone, kNone},
      {"12a", kNone, kNone},
      {"1.0", kNone, kNone},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", kNone, kNone},
  };
  // The int64 maximum reads back exactly, while one more overflows, and both readers then give
  // nullopt rather than a clamped value.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_whole(c.text), c.strict) << c.text;
    EXPECT_EQ(typed_whole(c.text), c.typed) << c.text;
  }
}

TEST(RealNumbers, StrictAndTyped) {
  constexpr auto kNone = std::nullopt;
  const struct {
    std::string_view text;
    std::optional<double> strict, typed;
  } cases[] = {
      {"1.25", 1.25, 1.25},    {"-0.5", -0.5, -0.5},
      {"2e3", 2000.0, 2000.0}, {" +1.5 ", kNone, 1.5},
      {"1,5", kNone, kNone},   {"", kNone, kNone},
      {"1e999", kNone, kNone}, {"inf", std::numeric_limits<double>::infinity(), kNone},
  };
  // "1e999" is beyond double range, so both readers refuse it. "inf" is a valid strict real that
  // the typed reader refuses because it is not finite.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_real(c.text), c.strict) << c.text;
    EXPECT_EQ(typed_real(c.text), c.typed) << c.text;
  }
  // NaN never equals itself, so it is tested apart, and value_or(0.0) turns a missing value into a
  // failure.
  EXPECT_TRUE(std::isnan(parse_real("nan").value_or(0.0)));
  EXPECT_EQ(typed_real("nan"), std::nullopt);
}

}  // namespace
}  // namespace qv
