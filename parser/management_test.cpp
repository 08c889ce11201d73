#include "parser/management.h"

#include <gtest/gtest.h>

#include "parser/trade_parser.h"

namespace qv {
namespace {

// A command as one line: action, symbol and the extra keys it carries; or the reason.
std::string command_text(std::string_view text, const Provider& p, const CustomRules* rules) {
  const ParseResult r = parse_signal(text, p, rules);
  if (!r.sig) return "REJECT: " + r.reason();
  const Signal& s = *r.sig;
  std::string out = std::string(s.action_text()) + " " + s.symbol;
  if (s.entry_lo != 0 || s.entry_hi != 0 || s.sl != 0 || s.lots != 0 ||
      s.tps != decltype(s.tps){}) {
    out += " (non-zero prices)";
  }
  if (s.price) out += " price=" + Json(*s.price).dump();
  if (s.level) out += " level=" + std::to_string(*s.level);
  if (s.pct) out += " pct=" + Json(*s.pct).dump();
  if (s.be) out += " be=" + std::to_string(*s.be);
  if (s.trigger) out += " trigger=" + *s.trigger;
  return out;
}

TEST(Management, CommandsAndNotices) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Move SL to entry on gold now", "MODIFY_BE XAUUSD"},
      {"SL to 4121", "MODIFY_SL XAUUSD price=4121.0"},
      {"Move TP to 4150", "MODIFY_TP XAUUSD price=4150.0"},
      {"TP: 1\xEF\xB8\x8F\xE2\x83\xA3 \xE2\x9C\x85",
       "REJECT: TP1 hit notice - recorded, no action"},
      {"XAUUSD TP: 3 \xE2\x9C\x85\xE2\x9C\x85", "REJECT: TP3 hit notice - recorded, no action"},
      {"SL: 5", "REJECT: SL update without a real price (5) - no action"},
      {"SL: 05", "REJECT: SL update without a real price (05) - no action"},
      {"SL: 0.65", "MODIFY_SL XAUUSD price=0.65"},
      {"TP 2.0", "CLOSE_TP XAUUSD level=2 be=0"},
      {"GOLD TP1 HIT \xF0\x9F\x94\xA5 +140 pips", "CLOSE_TP XAUUSD level=1 be=0"},
      {"TP4 hit", "CLOSE XAUUSD"},
      {"FINAL TARGET", "CLOSE XAUUSD"},
      {"ALL TARGETS DONE", "CLOSE XAUUSD"},
      {"TP2 hit, move SL to BE", "CLOSE_TP XAUUSD level=2 be=1"},
      {"Close half and move stop to BE", "CLOSE_PARTIAL XAUUSD pct=50.0 be=1"},
      {"Close 30% now", "CLOSE_PARTIAL XAUUSD pct=30.0 be=0"},
      {"Close all EURUSD", "CLOSE EURUSD"},
      {"Breakeven", "MODIFY_BE XAUUSD"},
      {"+50 pips, breakeven", "REJECT: no BUY/SELL"},
      {"Take profit now", "CLOSE XAUUSD"},
      {"GOLD\nSL: 4260\nTP 4290", "MODIFY_SL XAUUSD price=4260.0"},
      // A move to a number beats everything else in the message.
      {"TP1 hit, close half, SL to 4300", "MODIFY_SL XAUUSD price=4300.0"},
      // A reached level beats a partial close.
      {"TP1 reached, close half", "CLOSE_TP XAUUSD level=1 be=0"},
      // A partial close beats a close.
      {"Book partial profit and exit", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"Good morning traders", "REJECT: no BUY/SELL"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

// Everyday chatter once became commands for every open trade of the default symbol: the bare
// word "be" read as a breakeven request, and a T ending a word before a number ("at 2",
// "next 3", "reset 2") as a take-profit level.
TEST(Management, ChatterIsNoCommand) {
  for (const char* text : {
           "Today will be a great day",
           "Be patient",
           "I will be live at 8",
           "Join us at 2 pm",
           "NFP at 1:30",
           "Next 3 days will be volatile",
           "RESET 2",
           "Wait 4 the news",
       }) {
    EXPECT_EQ(command_text(text, kDefaultProvider, nullptr), "REJECT: no BUY/SELL") << text;
  }
}

// What the chatter fixes keep: breakeven phrases in any case, the bare word BE in capitals
// (also as the `be` of a level or partial command), and take-profit labels before a level.
TEST(Management, CommandsTheChatterFixesKeep) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"BE", "MODIFY_BE XAUUSD"},
      {"SL to BE now", "MODIFY_BE XAUUSD"},
      {"\xF0\x9D\x90\x81\xF0\x9D\x90\x84 now", "MODIFY_BE XAUUSD"},  // mathematical bold BE
      {"move sl to be", "MODIFY_BE XAUUSD"},
      {"b/e", "MODIFY_BE XAUUSD"},
      {"breakeven please", "MODIFY_BE XAUUSD"},
      {"sl to entry", "MODIFY_BE XAUUSD"},
      {"TP2 hit, SL BE", "CLOSE_TP XAUUSD level=2 be=1"},
      {"TP2 hit, sl be", "CLOSE_TP XAUUSD level=2 be=0"},
      {"Close half, BE", "CLOSE_PARTIAL XAUUSD pct=50.0 be=1"},
      {"Close half, be happy", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"T2 hit", "CLOSE_TP XAUUSD level=2 be=0"},
      {"gold t3 done", "CLOSE_TP XAUUSD level=3 be=0"},
      // Labels of two or more letters need no word boundary: a target glued to the word
      // before it (an emoji removed between them) is still a level notice.
      {"GOLDTP2 hit", "CLOSE_TP XAUUSD level=2 be=0"},
      {"GOLDTARGET1", "CLOSE_TP XAUUSD level=1 be=0"},
      {"GOLD\xE2\x9C\x85TGT2", "CLOSE_TP XAUUSD level=2 be=0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

// "Close 12.5%" once closed the whole position and "Partial close 12.5%" closed 5 %: the
// percentage was read as the whole digits before the sign.
TEST(Management, PartialCloseSharesWithDecimals) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Close 12.5%", "CLOSE_PARTIAL XAUUSD pct=12.5 be=0"},
      {"Partial close 12.5%", "CLOSE_PARTIAL XAUUSD pct=12.5 be=0"},
      {"Close 33,3 % now", "CLOSE_PARTIAL XAUUSD pct=33.3 be=0"},
      {"Take 62.5 percent off", "CLOSE_PARTIAL XAUUSD pct=62.5 be=0"},
      {"Close 30% now", "CLOSE_PARTIAL XAUUSD pct=30.0 be=0"},
      {"Close 100%", "CLOSE_PARTIAL XAUUSD pct=100.0 be=0"},
      {"Close 0%", "REJECT: partial close of 0% closes nothing - no action"},
      {"Partial close 0,0 percent", "REJECT: partial close of 0,0% closes nothing - no action"},
      {"Close 150%", "REJECT: partial close of 150% is more than the whole position - no action"},
      {"Partial close 100.5%",
       "REJECT: partial close of 100.5% is more than the whole position - no action"},
      // Numbers without a percent sign are no share.
      {"Close 10.2 hold 8.2", "CLOSE XAUUSD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

// "Don't close yet", "No need to close" and "Do not move SL to breakeven" were commands. A
// negation holds back the command whose verb it governs; one that governs another verb
// leaves the command alone.
TEST(Management, NegatedCommandsAreNoCommand) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Don't close yet", "REJECT: command negated (DON'T CLOSE) - no action"},
      {"Don\xE2\x80\x99t close yet", "REJECT: command negated (DONT CLOSE) - no action"},
      {"Don\xC2\xB4t close", "REJECT: command negated (DON T CLOSE) - no action"},
      {"Don`t close the trade", "REJECT: command negated (DON`T CLOSE) - no action"},
      {"Dont close", "REJECT: command negated (DONT CLOSE) - no action"},
      {"No need to close", "REJECT: command negated (NO NEED TO CLOSE) - no action"},
      {"Never close a trade in loss", "REJECT: command negated (NEVER CLOSE) - no action"},
      {"Not yet close", "REJECT: command negated (NOT YET CLOSE) - no action"},
      {"Hold off on the close", "REJECT: command negated (HOLD OFF ON THE CLOSE) - no action"},
      {"We won't close yet", "REJECT: command negated (WON'T CLOSE) - no action"},
      {"Do not move SL to breakeven",
       "REJECT: command negated (DO NOT MOVE SL TO BREAKEVEN) - no action"},
      {"Never move your SL to BE",
       "REJECT: command negated (NEVER MOVE YOUR SL TO BE) - no action"},
      {"Do not move SL to 4300", "REJECT: command negated (DO NOT MOVE SL TO 4300) - no action"},
      {"Don't take profit yet", "REJECT: command negated (DON'T TAKE PROFIT) - no action"},
      {"No need to close half", "REJECT: command negated (NO NEED TO CLOSE HALF) - no action"},
      {"Don't close at TP1", "REJECT: command negated (DON'T CLOSE AT TP1) - no action"},
      {"TP1 not hit yet", "REJECT: command negated (TP1 NOT) - no action"},
      {"TP2 hasn't been reached", "REJECT: command negated (TP2 HASN'T) - no action"},
      // The negation governs another verb.
      {"Don't forget, SL to breakeven now", "MODIFY_BE XAUUSD"},
      {"Don't forget to move SL to BE", "MODIFY_BE XAUUSD"},
      {"Don't forget your BE", "MODIFY_BE XAUUSD"},
      {"Exit now, don't hesitate", "CLOSE XAUUSD"},
      {"Don't hesitate to close", "CLOSE XAUUSD"},
      {"Don't be late, close it", "CLOSE XAUUSD"},
      {"DON'T BE LATE, CLOSE IT", "CLOSE XAUUSD"},
      {"Never mind, close all", "CLOSE XAUUSD"},
      // What the message does give still counts.
      {"Don't close yet, move SL to BE", "MODIFY_BE XAUUSD"},
      {"Do not move SL to 4300, close half", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"Do not close the first entry, close the second", "CLOSE XAUUSD"},
      {"TP2 hit, don't move SL to BE yet", "CLOSE_TP XAUUSD level=2 be=0"},
      // A new trade is read as before.
      {"Never close early!\nGOLD BUY 2650\nSL 2640\nTP 2670", "TRADE XAUUSD (non-zero prices)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

// "Will close at 2650" and "Close if price reaches 2650" closed everything at once. A command
// that waits for a price, a level or a time is no command now, nor is a close only announced;
// a close that happened or is ordered now stays a close.
TEST(Management, ConditionsAndIntentionsAreNoCommandNow) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Close if price reaches 2650",
       "REJECT: command waits for a condition (IF PRICE REACHES 2650) - no action"},
      {"close if it drops below 2640",
       "REJECT: command waits for a condition (IF IT DROPS BELOW 2640) - no action"},
      {"If price reaches 2650, close",
       "REJECT: command waits for a condition (IF PRICE REACHES 2650) - no action"},
      {"If 15M closes above 4700, we will close this trade.",
       "REJECT: command waits for a condition (IF 15M CLOSES ABOVE 4700) - no action"},
      {"Close half once TP1 hits",
       "REJECT: command waits for a condition (ONCE TP1 HITS) - no action"},
      {"Move SL to 4300 if price breaks 4350",
       "REJECT: command waits for a condition (IF PRICE BREAKS 4350) - no action"},
      {"Hold until TP2", "REJECT: command waits for a condition (UNTIL TP2) - no action"},
      {"Close after the news",
       "REJECT: command waits for a condition (CLOSE AFTER THE NEWS) - no action"},
      {"Will close at 2650", "REJECT: command waits for a condition (CLOSE AT 2650) - no action"},
      {"I will close at 2650.5",
       "REJECT: command waits for a condition (CLOSE AT 2650.5) - no action"},
      {"Close at TP3", "REJECT: command waits for a condition (CLOSE AT TP3) - no action"},
      {"we plan to close at TP3",
       "REJECT: command waits for a condition (CLOSE AT TP3) - no action"},
      {"Close half at TP2",
       "REJECT: command waits for a condition (CLOSE HALF AT TP2) - no action"},
      {"Close 50% of gold above 2660",
       "REJECT: command waits for a condition (CLOSE 50% OF GOLD ABOVE 2660) - no action"},
      {"Close later", "REJECT: command waits for a condition (CLOSE LATER) - no action"},
      {"Exit in 10 minutes",
       "REJECT: command waits for a condition (EXIT IN 10 MINUTES) - no action"},
      {"may close early", "REJECT: intention, not an order (MAY CLOSE) - no action"},
      {"We will close this trade", "REJECT: intention, not an order (WILL CLOSE) - no action"},
      {"Going to take profit soon",
       "REJECT: intention, not an order (GOING TO TAKE PROFIT) - no action"},
      // Closes that happened or are ordered now.
      {"Trade closed", "CLOSE XAUUSD"},
      {"Close now", "CLOSE XAUUSD"},
      {"Close all", "CLOSE XAUUSD"},
      {"I'll close now", "CLOSE XAUUSD"},
      {"We will close all trades now", "CLOSE XAUUSD"},
      {"Close now at 2650", "CLOSE XAUUSD"},
      {"Close at market", "CLOSE XAUUSD"},
      {"Close it at the entry point", "CLOSE XAUUSD"},
      // Conditions that name no price, level or time.
      {"Close if you want", "CLOSE XAUUSD"},
      {"If you have one entry close it now", "CLOSE XAUUSD"},
      {"If you have lower entries keep them risk free.", "MODIFY_BE XAUUSD"},
      // A condition holds back only what it governs.
      {"Close half now, if it breaks 2660 close the rest", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"TP1 hit, hold the rest until TP2", "CLOSE_TP XAUUSD level=1 be=0"},
      {"After TP1 hit, move SL to BE", "CLOSE_TP XAUUSD level=1 be=1"},
      {"TP1 hit \xE2\x9C\x85 if price breaks 2660 close the rest", "CLOSE_TP XAUUSD level=1 be=0"},
      // Moves announced are made now; a take profit set at a price is a move.
      {"I will adjust my stop loss to 4717", "MODIFY_SL XAUUSD price=4717.0"},
      {"Take profit at 2650", "MODIFY_TP XAUUSD price=2650.0"},
      {"Move SL to BE at 4030.00", "MODIFY_BE XAUUSD"},
      // A new trade is read as before.
      {"If you missed it:\nGOLD BUY 2650\nSL 2640\nTP 2670", "TRADE XAUUSD (non-zero prices)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

// "Should we close?" closed everything. A sentence that asks gives no command; the other
// sentences of the message still do.
TEST(Management, QuestionsAreNoCommand) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Should we close?", "REJECT: question, not an order (SHOULD WE CLOSE?) - no action"},
      {"Is it time to close?", "REJECT: question, not an order (IS IT TIME TO CLOSE?) - no action"},
      {"Do we move SL to BE?", "REJECT: question, not an order (DO WE MOVE SL TO BE?) - no action"},
      {"Close now?!", "REJECT: question, not an order (CLOSE NOW?!) - no action"},
      {"Should we close half", "REJECT: question, not an order (SHOULD WE CLOSE HALF) - no action"},
      {"Can I move my SL to 4300",
       "REJECT: question, not an order (CAN I MOVE MY SL TO 4300) - no action"},
      {"Who closed already?", "REJECT: no BUY/SELL"},
      // Sentences around a question still give their commands.
      {"Close now! Why wait?", "CLOSE XAUUSD"},
      {"Close half now. Any questions?", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"TP1 hit!\nShould we close?", "CLOSE_TP XAUUSD level=1 be=0"},
      // A question asks from its question word on; what comes before it is said, not asked
      // (the emoji between them is gone from the text the parser reads).
      {"TP1 hit \xE2\x9C\x85 Who is still holding?", "CLOSE_TP XAUUSD level=1 be=0"},
      {"Close half now, who is with me?", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"TP1 hit \xE2\x9C\x85 should we close?", "CLOSE_TP XAUUSD level=1 be=0"},
      {"Do it now, close all", "CLOSE XAUUSD"},
      {"Take profit now", "CLOSE XAUUSD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text;
}

TEST(Management, SymbolFallsBackToAllSymbols) {
  Provider none = kDefaultProvider;
  none.default_symbol = "";
  EXPECT_EQ(command_text("Close all now", none, nullptr), "CLOSE *");
  none.default_symbol = " us30 ";
  EXPECT_EQ(command_text("Close all now", none, nullptr), "CLOSE US30");
}

TEST(Management, CustomTriggerClosesUnlessAMoveComesFirst) {
  const CustomRules rules = custom_rules_from_json({{"trigger", {"wrap it up"}}});
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"WRAP IT UP guys", "CLOSE XAUUSD trigger=wrap it up"},
      {"wrap  it up guys", "REJECT: no BUY/SELL"},
      {"wrap it up, SL to 4300", "MODIFY_SL XAUUSD price=4300.0"},
      // The trigger beats a level notice that comes later in the order.
      {"wrap it up after TP2", "CLOSE XAUUSD trigger=wrap it up"},
      // A phrase inside a negation is negated too; given elsewhere, it still closes.
      {"Don't wrap it up yet", "REJECT: command negated (DON'T WRAP IT UP) - no action"},
      {"Don't wrap it up yet. OK, wrap it up", "CLOSE XAUUSD trigger=wrap it up"},
      // A full new trade never reaches the command recogniser.
      {"wrap it up\nGOLD BUY 4272 SL 4262 TP 4290", "TRADE XAUUSD (non-zero prices)"},
  };
  for (const auto& c : cases) {
    std::string got = command_text(c.text, kDefaultProvider, &rules);
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// The share is the percentage the close phrase names, half for "close half", else the first
// percentage of the message; "close half, we are up 2%" once closed 2 %.
TEST(Management, PartialCloseShareComesFromTheClosePhrase) {
  const std::string run(20000, '7');
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"Up 2.5% today, close 30% now", "CLOSE_PARTIAL XAUUSD pct=30.0 be=0"},
      {"Close half, we are up 2%", "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
      {"Partial close, 25% of the position", "CLOSE_PARTIAL XAUUSD pct=25.0 be=0"},
      {"partial close, 0005% of it", "CLOSE_PARTIAL XAUUSD pct=5.0 be=0"},
      {"partial close " + run + " then 40 percent", "CLOSE_PARTIAL XAUUSD pct=40.0 be=0"},
      {"partial close " + run, "CLOSE_PARTIAL XAUUSD pct=50.0 be=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_text(c.text, kDefaultProvider, nullptr), c.expected) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace qv
