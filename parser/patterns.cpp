#include "parser/patterns.h"

#include <string>

namespace qv {
namespace {

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out += p;
  return out;
}

constexpr std::string_view SL_LABEL =
    R"((?:\bSL\b|\bS\s*/\s*L\b|\bSTOP\s*-?\s*LOSS\b|\bSTOPLOSS\b|\bSTOP\b|\bS\.L\.?\b|\bSTOP\s*LEVEL\b|\bSTOPLOST\b)[^0-9\n]{0,12}?)";

constexpr std::string_view ENTRY_LABEL =
    R"((?:\b(?:ENTRY|ENTER|ENTRIES|ENTERING|OPEN|PRICE|ZONE|BUY\s*ZONE|SELL\s*ZONE|BUY\s*LIMIT|SELL\s*LIMIT|BUY\s*STOP|SELL\s*STOP|LIMIT|STOP|LEVEL|AROUND|AT|FROM|@)\b(?:\s*(?:PRICE|ZONE|POINT|AREA|LEVEL|@))?\s*[:=@\-]?|@)\s*)";

constexpr std::string_view DIR_LINE_GAP = R"()\b(?:\s*(?:LIMIT|STOP|ZONE|NOW|@))?[^\n\d]*?)";

constexpr std::string_view TP_LABEL =
    R"((?:\bTP|\bT/P|\bT\s*/\s*P|\bTAKE\s*-?\s*PROFIT|\bTAKEPROFIT|\bTAKE\s*PROFITS?|\bTARGETS?|\bTGT|\bTGTS?|\bT\.P\.?|\bTAKE\s*PROFIT\s*TARGET|\bPROFIT\s*TARGET|\bOBJECTIVE|\bTARGET\s*PROFIT|\bTAKEPROFITS)\s*(?:(\d)(?![\d.]))?[^0-9\n]{0,10}?()";

constexpr std::string_view TP_LIST = R"(\d+(?:\.\d+)?(?:\s*[/,|]\s*\d+(?:\.\d+)?)*)";

}  // namespace

const Regex RE_DIR(cat({R"(\b()", RE_BUY_WORDS, "|", RE_SELL_WORDS, R"()\b)"}));
const Regex RE_SL(cat({SL_LABEL, NUM}));
const Regex RE_ENTRY(cat({ENTRY_LABEL, NUM, R"((?:\s*(?:/|-|_|TO|~|AND)\s*)", NUM, ")?"}));
const Regex RE_DIR_LINE(cat({R"(\b(?:)", RE_BUY_WORDS, "|", RE_SELL_WORDS, DIR_LINE_GAP, NUM,
                             R"((?:\s*(?:/|-|_|TO|~)\s*)", NUM, ")?"}));
const Regex RE_TP(cat({TP_LABEL, TP_LIST, R"()([^\n]*))"}));

const Regex RE_LABEL_WORD(R"(\b(SL|TP|STOP|TARGET|TAKE)\b)");
const Regex RE_TP_OPEN(R"(\s*(?:OPEN|RUN|TRAIL|FLOAT))");
const Regex RE_PRICE_SEP(R"(\s*[/,|]\s*)");

}  // namespace qv
