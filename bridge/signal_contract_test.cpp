/*
 * Tests check_signal_file and the canonical number parsers against text produced by
 * signal_file_text. A valid file for a sample trade must pass. Each violation case edits one
 * fragment of that good text, and the expected problem text must appear among the reported
 * problems. Command rules are checked on files the writer builds for a CLOSE_TP command, and the
 * number parsers are probed with accepted and rejected spellings.
 */
#include "bridge/signal_contract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/signal_file.h"
#include "parser/testing/signal_samples.h"

namespace qv {
namespace {

using ::testing::HasSubstr;

// The baseline valid file uses number 42, chat -100, message 1 and time 2. The last two targets
// are zeroed so that "TP3=0.0" exists for the "nan" case to replace.
std::string good_text() {
  Signal s = gold_zone_trade();
  s.tps = {4286.0, 4295.0, 0.0, 0.0};
  return signal_file_text(42, "Gold", -100, 1, 2, s);
}

// Only the first occurrence of from is replaced. The EXPECT_NE makes a case fail loudly when its
// search text is absent, instead of quietly testing the unchanged good file. For example,
// "PKEY=-100\r\nCHAT=-100" is present because both lines carry the same chat_id.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SignalContract, AcceptsWhatTheWriterWrites) {
  const auto check = check_signal_file(good_text(), 42);
  EXPECT_TRUE(check.ok()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.uid, 42);
  EXPECT_EQ(check.values.at("SYMBOL"), "XAUUSD");
}

TEST(SignalContract, NamesEveryKindOfViolation) {
  const std::string good = good_text();
  // Each case pairs a damaged text with a fragment of its expected problem. Dropping the CR before
  // UID gives "21 lines", so the checker counts VER and UID as one line when it splits on CR LF.
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"LF line ends", replaced(good, "\r\nUID", "\nUID"), "21 lines"},
      {"no final CR LF", good.substr(0, good.size() - 2), "does not end with CR LF"},
      {"a line missing", replaced(good, "MBE=0\r\n", ""), "21 lines"},
      {"extra line", good + "X=1\r\n", "23 lines"},
      {"keys swapped", replaced(good, "PKEY=-100\r\nCHAT=-100", "CHAT=-100\r\nPKEY=-100"),
       "line 4: key"},
      {"line without =", replaced(good, "SL=4265.0", "SL4265.0"), "line 13 has no '='"},
      {"wrong version", replaced(good, "VER=3", "VER=2"), "VER is 2"},
      {"leading zero", replaced(good, "UID=42", "UID=042"), "UID is not an integer"},
      {"uid from another file", good, "does not match the file name's 41"},
      {"integer price", replaced(good, "ENTRY_LO=4272.0", "ENTRY_LO=4272"),
       "ENTRY_LO is not a real"},
      {"long price", replaced(good, "SL=4265.0", "SL=4265.00"), "SL is not a real"},
      {"comma decimal", replaced(good, "LOTS=0.04", "LOTS=0,04"), "LOTS is not a real"},
      {"nan", replaced(good, "TP3=0.0", "TP3=nan"), "TP3 is not a real"},
      {"unknown action", replaced(good, "ACTION=TRADE", "ACTION=OPEN"), "unknown ACTION"},
      {"lower-case dir", replaced(good, "DIR=BUY", "DIR=buy"), "neither BUY nor SELL"},
      {"non-ASCII byte", replaced(good, "XAUUSD", "XAU\xC3\xA9USD"), "not printable ASCII"},
      {"bare CR", replaced(good, "XAUUSD", "XAU\rUSD"), "not CR LF"},
      {"chat ids differ", replaced(good, "CHAT=-100", "CHAT=-101"), "PKEY and CHAT differ"},
      {"empty symbol", replaced(good, "SYMBOL=XAUUSD", "SYMBOL="), "SYMBOL is empty"},
      {"breakeven on a trade", replaced(good, "MBE=0", "MBE=1"), "MBE must be 0 for TRADE"},
      {"level on a trade", replaced(good, "MLEVEL=0", "MLEVEL=2"), "MLEVEL must be 0"},
      {"empty file", "", "does not end with CR LF"},
  };
  for (const auto& c : cases) {
    // Every case is checked against 42 except "uid from another file". That case passes the
    // untouched good text with 41, so the file's UID=42 no longer matches the name's number.
    const std::optional<std::int64_t> uid =
        std::string_view(c.name) == "uid from another file" ? 41 : 42;
    const auto check = check_signal_file(c.text, uid);
    EXPECT_FALSE(check.ok()) << c.name;
    // PrintToString turns the whole problem list into one string, so the fragment may match any of
    // its entries.
    EXPECT_THAT(::testing::PrintToString(check.problems), HasSubstr(c.problem)) << c.name;
  }
}

TEST(SignalContract, CommandRules) {
  Signal close_tp;
  close_tp.action = Action::kCloseTp;
  // A one-character "*" symbol keeps SYMBOL non-empty, so the reported problem comes from MLEVEL
  // (4 is outside 1 to 3) and then from SL.
  close_tp.symbol.assign(1, '*');
  close_tp.level = 4;
  EXPECT_THAT(::testing::PrintToString(
                  check_signal_file(signal_file_text(1, "P", 1, 1, 1, close_tp)).problems),
              HasSubstr("MLEVEL 4 is outside 1 to 3"));
  close_tp.level = 1;
  // With the level now valid, a non-zero SL is what breaks the rule that a command carries 0.0 in
  // fields it does not use.
  close_tp.sl = 4100.0;
  EXPECT_THAT(::testing::PrintToString(
                  check_signal_file(signal_file_text(1, "P", 1, 1, 1, close_tp)).problems),
              HasSubstr("SL must be 0.0 for CLOSE_TP"));
}

TEST(SignalContract, CanonicalNumbers) {
  EXPECT_EQ(parse_canonical_integer("-1001234567890"), -1001234567890);
  EXPECT_EQ(parse_canonical_integer("0"), 0);
  // "-0", "01" and "+1" are rejected as non-canonical spellings, and "99999999999999999999" does
  // not fit in 64 bits.
  for (const char* bad : {"", "-", "-0", "01", "+1", "1.0", "1e3", " 1", "99999999999999999999"}) {
    EXPECT_FALSE(parse_canonical_integer(bad)) << bad;
  }
  EXPECT_EQ(parse_canonical_real("4286.0"), 4286.0);
  EXPECT_EQ(parse_canonical_real("1e-05"), 1e-05);
  // "4286" lacks ".0", and "0.00001" is below 1e-4, so it must be written "1e-05". "1.5e+3" lies
  // inside [1e-4, 1e16), so it must be written in plain form.
  for (const char* bad : {"4286", "4286.00", "0.00001", ".5", "1E-05", "inf", "-0", "1.5e+3"}) {
    EXPECT_FALSE(parse_canonical_real(bad)) << bad;
  }
}

}  // namespace
}  // namespace qv
