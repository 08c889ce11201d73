/*
 * Captures self_test output in a string stream and compares it with the golden lines exactly. It
 * first checks that the output is non-empty, ends in a line break and has as many lines as
 * kGolden, then reports each differing line with its 1-based number. Any change to parse results,
 * describe formatting, padding or name cleaning shows up as a failing line.
 */
#include "parser/selftest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

// The expected lines exactly; the samples and names are fixed, so any change here is a
// change in how the parser reads messages. Long lines are split into joined literals on
// purpose, which the missing-comma check cannot tell from a forgotten comma.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
constexpr const char* kGolden[] = {
    "branded  -> BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295 / 4310 / 4330  lots 0.04",
    "compact  -> SELL XAUUSD  entry 4301-4305  SL 4312  TP 4295 / 4288 / 4270  lots 0.04",
    "now      -> BUY XAUUSD  entry market  SL 4260  TP 4280 / 4290  lots 0.04",
    "forex    -> SELL EURUSD  entry 1.085-1.087  SL 1.0905  TP 1.081 / 1.078  lots 0.04",
    "tp_list  -> BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290 / 4300  lots 0.04",
    "us30     -> BUY US30  entry 42150  SL 42050  TP 42300 / 42450  lots 0.04",
    "result   -> CLOSE_TP XAUUSD  entry market  SL 0  TP   lots 0",
    "update   -> MODIFY_BE XAUUSD  entry market  SL 0  TP   lots 0",
    "skip optional: BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295 / 4310  lots 0.04",
    "plain_name: '\u0262\u1D0F\u029F\u1D05 \u1D18\u0280\u1D0F \u1D1B\u0280\u1D00\u1D05\u1D07\u0280"
    "\uA731.' -> 'GOLD PRO TRADERS'  key GOLDPROTRADERS",
    "plain_name: 'Pip Hunters \u2122' -> 'Pip Hunters'  key PIPHUNTERS",
    "plain_name: 'London Session Traders' -> 'London Session Traders'  key LONDONSESSIONTRADERS",
    "plain_name: '\U0001D400\U0001D40B\U0001D40F\U0001D407\U0001D400 FX \U0001F525' -> "
    "'ALPHA FX'  key ALPHAFX",
    "mgmt 'TP: 1\uFE0F\u20E3 \u2705'                  -> IGNORED: TP1 hit notice - recorded, no "
    "action",
    "mgmt 'TP 2.0'                     -> CLOSE_TP ",
    "mgmt 'XAUUSD TP: 3 \u2705\u2705'            -> IGNORED: TP3 hit notice - recorded, no action",
    "mgmt 'Move TP to 4150'            -> MODIFY_TP 4150.0",
    "mgmt 'SL to 4121'                 -> MODIFY_SL 4121.0",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each line break, so a trailing one produces no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SelfTest, PrintsTheExpectedLines) {
  std::ostringstream out;
  self_test(out);
  const std::string text = out.str();
  ASSERT_FALSE(text.empty());
  // lines_of discards line breaks, so the final one is checked here.
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  // Comparing counts first fails once with both sizes instead of indexing past kGolden.
  ASSERT_EQ(lines.size(), std::size(kGolden));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], kGolden[i]) << "line " << i + 1;
}

}  // namespace
}  // namespace qv
