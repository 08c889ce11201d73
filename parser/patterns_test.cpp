// The composite patterns are assembled from pieces; each must equal its full published text
// character for character, or the parser silently reads messages differently. Three texts
// changed on purpose so that chatter stops moving trades: kReMBe lost the bare word BE (a
// separate check wants it in capitals), kReMTplevel's single T needs a word start, and kReTp's
// white space after the label crosses a line break only before a line that does not start with
// a letter. Two more read a partial close as written: kReMPartial and kReMPercent take a
// percentage with decimals after a point or a comma ("close 12.5%" once closed everything,
// "partial close 12.5%" closed 5 %), and kReMPartial keeps it as group 1.
#include "parser/patterns.h"

#include <gtest/gtest.h>

#include "parser/management.h"

namespace qv {
namespace {

TEST(Patterns, BuiltTextsEqualTheFullTexts) {
  const struct {
    const Regex& re;
    const char* text;
  } cases[] = {
      {kReDir,
       R"(\b(BUY|BUYING|LONG|LONGS|GOING\s*LONG|BULLISH|BULL|BUY\s*NOW|BUY\s*LIMIT|BUY\s*STOP|SELL|SELLING|SHORT|SHORTS|GOING\s*SHORT|BEARISH|BEAR|SELL\s*NOW|SELL\s*LIMIT|SELL\s*STOP)\b)"},
      {kReSl,
       R"((?:\bSL\b|\bS\s*/\s*L\b|\bSTOP\s*-?\s*LOSS\b|\bSTOPLOSS\b|\bSTOP\b|\bS\.L\.?\b|\bSTOP\s*LEVEL\b|\bSTOPLOST\b)[^0-9\n]{0,12}?(\d+(?:\.\d+)?))"},
      {kReEntry,
       R"((?:\b(?:ENTRY|ENTER|ENTRIES|ENTERING|OPEN|PRICE|ZONE|BUY\s*ZONE|SELL\s*ZONE|BUY\s*LIMIT|SELL\s*LIMIT|BUY\s*STOP|SELL\s*STOP|LIMIT|STOP|LEVEL|AROUND|AT|FROM|@)\b(?:\s*(?:PRICE|ZONE|POINT|AREA|LEVEL|@))?\s*[:=@\-]?|@)\s*(\d+(?:\.\d+)?)(?:\s*(?:/|-|_|TO|~|AND)\s*(\d+(?:\.\d+)?))?)"},
      {kReDirLine,
       R"(\b(?:BUY|BUYING|LONG|LONGS|GOING\s*LONG|BULLISH|BULL|BUY\s*NOW|BUY\s*LIMIT|BUY\s*STOP|SELL|SELLING|SHORT|SHORTS|GOING\s*SHORT|BEARISH|BEAR|SELL\s*NOW|SELL\s*LIMIT|SELL\s*STOP)\b(?:\s*(?:LIMIT|STOP|ZONE|NOW|@))?[^\n\d]*?(\d+(?:\.\d+)?)(?:\s*(?:/|-|_|TO|~)\s*(\d+(?:\.\d+)?))?)"},
      {kReTp,
       R"((?:\bTP|\bT/P|\bT\s*/\s*P|\bTAKE\s*-?\s*PROFIT|\bTAKEPROFIT|\bTAKE\s*PROFITS?|\bTARGETS?|\bTGT|\bTGTS?|\bT\.P\.?|\bTAKE\s*PROFIT\s*TARGET|\bPROFIT\s*TARGET|\bOBJECTIVE|\bTARGET\s*PROFIT|\bTAKEPROFITS)(?:\s*\n(?!\s*[A-Z])\s*|[^\S\n]*)(?:(\d)(?![\d.]))?[^0-9\n]{0,10}?(\d+(?:\.\d+)?(?:\s*[/,|]\s*\d+(?:\.\d+)?)*)([^\n]*))"},
      {kReLabelWord, R"(\b(SL|TP|STOP|TARGET|TAKE)\b)"},
      {kReTpOpen, R"(\s*(?:OPEN|RUN|TRAIL|FLOAT))"},
      {kRePriceSep, R"(\s*[/,|]\s*)"},
      {kReMBe,
       R"(\b(BREAK\s*EVEN|BREAKEVEN|B/E|RISK\s*FREE|RISK\s*-?\s*FREE|SL\s*TO\s*ENTRY|STOP\s*TO\s*ENTRY|SL\s*AT\s*ENTRY|MOVE\s*SL\s*TO\s*BE|MOVE\s*STOP\s*TO\s*BE|LOCK\s*(?:IN\s*)?PROFIT|SECURE\s*(?:THE\s*)?TRADE)\b)"},
      {kReMBareBe, R"(\bBE\b)"},
      {kReMSlto, R"((?:MOVE\s*)?(?:SL|STOP\s*-?\s*LOSS|STOP)\s*(?:TO|AT|=|@|:)\s*(\d+(?:\.\d+)?))"},
      {kReMTpto,
       R"((?:MOVE\s*)?(?:TP|TAKE\s*-?\s*PROFIT|TARGET)\s*(?:TO|AT|=|@|:)\s*(\d+(?:\.\d+)?))"},
      {kReMTpfinal,
       R"((?:FINAL|LAST)\s*(?:TP|TARGET)\s*(?:(?:HIT|REACHED|ACHIEVED|TOUCHED|MET|DONE|SECURED|COMPLETE|COMPLETED|CLOSED))?|(?:ALL\s*(?:TP|TARGETS?)\s*(?:HIT|REACHED|ACHIEVED|TOUCHED|MET|DONE|SECURED|COMPLETE|COMPLETED|CLOSED)))"},
      {kReMTplevel,
       R"((?:TP|\bT|TARGET|TAKE\s*-?\s*PROFIT|TGT)\s*([1-4])\b(?:\s*(?:IS|WAS|HAS\s*BEEN|JUST)?\s*(?:HIT|REACHED|ACHIEVED|TOUCHED|MET|DONE|SECURED|COMPLETE|COMPLETED|CLOSED))?)"},
      {kReMPartial,
       R"((?:CLOSE|SECURE|TAKE|BOOK|LOCK|BANK|EXIT)\s*(?:HALF|PARTIAL)|PARTIAL\s*(?:CLOSE|PROFIT|EXIT)|(?:CLOSE|SECURE|TAKE|BOOK|LOCK|BANK|EXIT)\s*(\d+(?:[.,]\d+)?)\s*(?:%|PERCENT)|TAKE\s*PARTIAL\s*PROFIT)"},
      {kReMClose,
       R"(\b(CLOSE|CLOSE\s*ALL|CLOSE\s*NOW|CLOSE\s*TRADE|CLOSE\s*TRADES|CLOSE\s*ORDER|CLOSE\s*ORDERS|CLOSE\s*POSITION|CLOSE\s*POSITIONS|CLOSE\s*EVERYTHING|CLOSE\s*SIGNAL|CLOSE\s*THE\s*TRADE|EXIT|EXIT\s*NOW|EXIT\s*TRADE|EXIT\s*TRADES|EXIT\s*POSITION|EXIT\s*SIGNAL|EXIT\s*ALL|TAKE\s*PROFIT|TAKE\s*PROFITS|TAKE\s*ALL\s*PROFIT|SECURE\s*PROFIT|SECURE\s*PROFITS|SECURED\s*PROFIT|PROFIT\s*SECURED|BOOK\s*PROFIT|BOOK\s*PROFITS|BOOK\s*FULL\s*PROFIT|LOCK\s*PROFIT|LOCK\s*PROFITS|LOCK\s*IN\s*PROFIT|BANK\s*PROFIT|BANK\s*PROFITS|PROTECT\s*PROFIT|PROTECT\s*PROFITS|MOVE\s*TO\s*SAFETY|CASH\s*OUT|SQUARE\s*OFF|FLATTEN\s*POSITION|FLATTEN|GET\s*OUT|OUT\s*NOW|CUT\s*(?:THE\s*)?LOSS|CUT\s*IT|STOP\s*OUT|TRADE\s*CLOSED|ORDER\s*CLOSED|SIGNAL\s*CLOSED|CANCEL\s*TRADE|CANCEL\s*SIGNAL|CANCEL\s*ORDER|STOP\s*TRADING|END\s*TRADE|DONE\s*FOR\s*(?:THIS\s*)?TRADE|DONE\s*FOR\s*(?:THE\s*)?DAY)\b)"},
      {kReMResult,
       R"(\b(\d+\s*PIPS\b|\+\d+\s*PIPS|RUNNING\s*IN\s*PROFIT|\d+\s*POINTS\s*IN\s*PROFIT)\b)"},
      {kReMPercent, R"((\d+(?:[.,]\d+)?)\s*(?:%|PERCENT))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.re.pattern(), c.text);
}

TEST(Patterns, TakeProfitGroups) {
  const struct {
    const char* text;
    const char* level;  // "" when absent
    const char* list;
    const char* tail;
  } cases[] = {
      {"TP1: 4280", "1", "4280", ""},
      {"TARGET 2 4290 (OPTIONAL)", "2", "4290", " (OPTIONAL)"},
      {"TP 4280/4290 | 4300", "", "4280/4290 | 4300", ""},
      {"TP 1.0810", "", "1.0810", ""},   // a digit followed by "." is no level
      {"TP12 4300", "", "12", " 4300"},  // two digits are no level: they are the price
  };
  for (const auto& c : cases) {
    auto m = kReTp.search(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->group(1), c.level) << c.text;
    EXPECT_EQ(m->group(2), c.list) << c.text;
    EXPECT_EQ(m->group(3), c.tail) << c.text;
  }
}

}  // namespace
}  // namespace qv
