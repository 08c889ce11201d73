/*
 * Tests the signal file writer. It compares whole texts and record lines with the contract, checks
 * the provider-name fallback, the stripping of unprintable bytes and the refusal of non-finite
 * values and of number 0. For write_signal, it checks folder creation, whole replacement of an old
 * file and errors reaching the caller. Most generated texts are also passed to check_signal_file,
 * which keeps the writer and the checker in agreement.
 */
#include "bridge/signal_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/testing/temp_dir.h"
#include "bridge/signal_contract.h"
#include "parser/testing/signal_samples.h"

namespace qv {
namespace {

using ::testing::HasSubstr;

Signal gold_trade() { return gold_zone_trade(); }

// Only action and symbol are set. The expected lines show every other field at 0.0 or 0, and DIR
// carrying the action's text.
Signal command(Action action) {
  Signal s;
  s.action = action;
  s.symbol = "XAUUSD";
  return s;
}

// Lines 8 to 22 of a file, joined by "|", to compare the part that depends on the record.
std::string record_lines(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (int line = 1; pos < text.size(); ++line) {
    size_t end = text.find("\r\n", pos);
    if (line >= 8) {
      if (!out.empty()) out += '|';
      out.append(text, pos, end - pos);
    }
    // Skipping the two bytes of CR LF puts pos exactly at text.size() after the last line, which
    // ends the loop.
    pos = end + 2;
  }
  return out;
}

TEST(SignalFileText, TradeFileIsTheContractLineByLine) {
  const std::string text =
      signal_file_text(42, "Gold VIP Signals", -1001234567890, 5511, 1765000000, gold_trade());
  // The expected text is the sample trade written out field by field. Prices are whole numbers
  // with ".0" and LOTS is the shortest form "0.04".
  EXPECT_EQ(
      text,
      "VER=3\r\nUID=42\r\nPROVIDER=Gold VIP Signals\r\nPKEY=-1001234567890\r\n"
      "CHAT=-1001234567890\r\nMSG=5511\r\nTIME=1765000000\r\nACTION=TRADE\r\nSYMBOL=XAUUSD\r\n"
      "DIR=BUY\r\nENTRY_LO=4272.0\r\nENTRY_HI=4277.0\r\nSL=4265.0\r\nTP1=4286.0\r\n"
      "TP2=4295.0\r\nTP3=4310.0\r\nTP4=4330.0\r\nLOTS=0.04\r\nMPRICE=0.0\r\nMPCT=0.0\r\n"
      "MBE=0\r\nMLEVEL=0\r\n");
  EXPECT_TRUE(check_signal_file(text, 42).ok());
}

TEST(SignalFileText, RecordLinesPerKindOfSignal) {
  Signal market = gold_trade();
  // Zero entries make a market trade. The targets check shortest output: 1.09 is written "1.09",
  // not "1.0900".
  market.entry_lo = market.entry_hi = 0.0;
  market.tps = {1.0875, 1.09, 0.0, 0.0};
  market.side = Side::kSell;
  market.symbol = "EURUSD";

  Signal partial = command(Action::kClosePartial);
  partial.pct = 50.0;
  partial.be = 1;
  Signal close_tp = command(Action::kCloseTp);
  close_tp.level = 2;
  Signal modify_sl = command(Action::kModifySl);
  modify_sl.price = 4121.0;
  Signal close_all = command(Action::kClose);
  close_all.symbol = "*";
  Signal tiny = gold_trade();
  // 0.00001 is below 1e-4, so LOTS comes out in exponent form as "1e-05".
  tiny.lots = 0.00001;

  const struct {
    const char* name;
    Signal sig;
    const char* lines;
  } cases[] = {
      {"market trade, two targets", market,
       "ACTION=TRADE|SYMBOL=EURUSD|DIR=SELL|ENTRY_LO=0.0|ENTRY_HI=0.0|SL=4265.0|TP1=1.0875|TP2=1."
       "09|"
       "TP3=0.0|TP4=0.0|LOTS=0.04|MPRICE=0.0|MPCT=0.0|MBE=0|MLEVEL=0"},
      {"partial close with breakeven", partial,
       "ACTION=CLOSE_PARTIAL|SYMBOL=XAUUSD|DIR=CLOSE_PARTIAL|ENTRY_LO=0.0|ENTRY_HI=0.0|SL=0.0|TP1="
       "0.0|"
       "TP2=0.0|TP3=0.0|TP4=0.0|LOTS=0.0|MPRICE=0.0|MPCT=50.0|MBE=1|MLEVEL=0"},
      {"close at a target", close_tp,
       "ACTION=CLOSE_TP|SYMBOL=XAUUSD|DIR=CLOSE_TP|ENTRY_LO=0.0|ENTRY_HI=0.0|SL=0.0|TP1=0.0|TP2=0."
       "0|"
       "TP3=0.0|TP4=0.0|LOTS=0.0|MPRICE=0.0|MPCT=0.0|MBE=0|MLEVEL=2"},
      {"move the stop", modify_sl,
       "ACTION=MODIFY_SL|SYMBOL=XAUUSD|DIR=MODIFY_SL|ENTRY_LO=0.0|ENTRY_HI=0.0|SL=0.0|TP1=0.0|TP2="
       "0.0|"
       "TP3=0.0|TP4=0.0|LOTS=0.0|MPRICE=4121.0|MPCT=0.0|MBE=0|MLEVEL=0"},
      {"close everything", close_all,
       "ACTION=CLOSE|SYMBOL=*|DIR=CLOSE|ENTRY_LO=0.0|ENTRY_HI=0.0|SL=0.0|TP1=0.0|TP2=0.0|TP3=0.0|"
       "TP4=0.0|LOTS=0.0|MPRICE=0.0|MPCT=0.0|MBE=0|MLEVEL=0"},
      {"tiny lot in exponent form", tiny,
       "ACTION=TRADE|SYMBOL=XAUUSD|DIR=BUY|ENTRY_LO=4272.0|ENTRY_HI=4277.0|SL=4265.0|TP1=4286.0|"
       "TP2=4295.0|TP3=4310.0|TP4=4330.0|LOTS=1e-05|MPRICE=0.0|MPCT=0.0|MBE=0|MLEVEL=0"},
  };
  for (const auto& c : cases) {
    // All cases share number 7, provider "P", chat -100, message 1 and time 2, so only the record
    // lines differ between them.
    const std::string text = signal_file_text(7, "P", -100, 1, 2, c.sig);
    EXPECT_EQ(record_lines(text), c.lines) << c.name;
    const auto check = check_signal_file(text, 7);
    EXPECT_TRUE(check.ok()) << c.name << ": " << ::testing::PrintToString(check.problems);
  }
}

// The emoji and Arabic names come out empty, which falls back to the chat id. 1234567 keeps its
// last six characters, "234567", and the long name is cut at kSignalProviderMax (24) characters.
TEST(SignalFileText, ProviderText) {
  const struct {
    const char* name;
    std::int64_t chat;
    const char* want;
  } cases[] = {
      {"Gold VIP Signals", -1001234567890, "Gold VIP Signals"},
      {"\xF0\x9F\x92\xB0\xF0\x9F\x94\xA5", -1001234567890, "Provider 567890"},  // emoji only
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", 0, "Provider 0"},                    // Arabic letters
      {"", -12345, "Provider -12345"},
      {"", 1234567, "Provider 234567"},
      {"A very long provider name that goes on", 1, "A very long provider nam"},
  };
  for (const auto& c : cases) EXPECT_EQ(signal_provider_text(c.name, c.chat), c.want) << c.name;
}

TEST(SignalFileText, TextValuesCannotForgeLines) {
  // A symbol typed as a provider default, or taken by a custom format, is outside text.
  Signal sig = gold_trade();
  // The symbol contains a two-byte letter, a CR LF, a tab and DEL. All of them are dropped, so
  // "XAUUSDSL=1X" stays on the SYMBOL line and no separate SL line is forged.
  sig.symbol = "XAU\xC3\xA9USD\r\nSL=1\tX\x7F";
  const std::string text = signal_file_text(3, "P", 1, 1, 1, sig);
  EXPECT_THAT(text, HasSubstr("\r\nSYMBOL=XAUUSDSL=1X\r\nDIR=BUY\r\n"));
  EXPECT_TRUE(check_signal_file(text, 3).ok());
}

TEST(SignalFileText, RefusesWhatTheExpertAdvisorCouldNotRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Signal bad_sl = gold_trade();
  bad_sl.sl = nan;
  Signal bad_tp = gold_trade();
  bad_tp.tps[3] = inf;
  Signal bad_pct = command(Action::kClosePartial);
  bad_pct.pct = -inf;
  // A NaN stop, an infinite TP4 and a negative infinite percentage each throw
  // std::invalid_argument.
  for (const Signal& sig : {bad_sl, bad_tp, bad_pct}) {
    EXPECT_THROW(signal_file_text(1, "P", 1, 1, 1, sig), std::invalid_argument);
  }
  // A valid signal with number 0 is refused by the number check alone.
  EXPECT_THROW(signal_file_text(0, "P", 1, 1, 1, gold_trade()), std::invalid_argument);
}

TEST(WriteSignal, CreatesTheFolderAndLeavesOnlyTheFinalFile) {
  TempDir dir;
  // None of a, b or Files exists beforehand, so write_signal must create every level.
  const auto out = dir / "a/b/Files";
  const auto path = write_signal(out, 42, "Gold", -100, 9, 1765000000, gold_trade());
  EXPECT_EQ(path, out / "qvsig_42.txt");
  EXPECT_EQ(read_file(path), signal_file_text(42, "Gold", -100, 9, 1765000000, gold_trade()));
  int entries = 0;
  // Exactly one entry shows the ".tmp" file was renamed away, not left beside the final file.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteSignal, ReplacesAnExistingFileWhole) {
  TempDir dir;
  // The old file of 10000 bytes is longer than any signal text. A passing check proves no trailing
  // bytes of it remain.
  write_file(dir / "qvsig_5.txt", std::string(10000, 'x'));
  write_signal(dir.path(), 5, "Gold", 1, 1, 1, command(Action::kClose));
  const std::string text = read_file(dir / "qvsig_5.txt");
  EXPECT_TRUE(check_signal_file(text, 5).ok()) << text;
}

TEST(WriteSignal, FailuresReachTheCaller) {
  TempDir dir;
  write_file(dir / "plainfile", "x");
  // A plain file where the folder should be makes the folder step fail with filesystem_error, not
  // a silent success.
  EXPECT_THROW(write_signal(dir / "plainfile", 1, "P", 1, 1, 1, gold_trade()),
               std::filesystem::filesystem_error);
  // A vanished output folder is simply created again.
  std::filesystem::remove_all(dir.path());
  EXPECT_NO_THROW(write_signal(dir.path(), 2, "P", 1, 1, 1, gold_trade()));
  EXPECT_TRUE(std::filesystem::exists(dir / "qvsig_2.txt"));
}

}  // namespace
}  // namespace qv
