#include "parser/patterns.h"

#include <algorithm>
#include <string>

#include "parser/text_helpers.h"

namespace qv {
namespace {

constexpr std::string_view SL_LABEL =
    R"((?:\bSL\b|\bS\s*/\s*L\b|\bSTOP\s*-?\s*LOSS\b|\bSTOPLOSS\b|\bSTOP\b|\bS\.L\.?\b|\bSTOP\s*LEVEL\b|\bSTOPLOST\b)[^0-9\n]{0,12}?)";

constexpr std::string_view ENTRY_LABEL =
    R"((?:\b(?:ENTRY|ENTER|ENTRIES|ENTERING|OPEN|PRICE|ZONE|BUY\s*ZONE|SELL\s*ZONE|BUY\s*LIMIT|SELL\s*LIMIT|BUY\s*STOP|SELL\s*STOP|LIMIT|STOP|LEVEL|AROUND|AT|FROM|@)\b(?:\s*(?:PRICE|ZONE|POINT|AREA|LEVEL|@))?\s*[:=@\-]?|@)\s*)";

constexpr std::string_view DIR_LINE_GAP = R"()\b(?:\s*(?:LIMIT|STOP|ZONE|NOW|@))?[^\n\d]*?)";

constexpr std::string_view TP_LABEL =
    R"((?:\bTP|\bT/P|\bT\s*/\s*P|\bTAKE\s*-?\s*PROFIT|\bTAKEPROFIT|\bTAKE\s*PROFITS?|\bTARGETS?|\bTGT|\bTGTS?|\bT\.P\.?|\bTAKE\s*PROFIT\s*TARGET|\bPROFIT\s*TARGET|\bOBJECTIVE|\bTARGET\s*PROFIT|\bTAKEPROFITS))";
// The white space after a take-profit label crosses a line break only when the next line does
// not start with a letter: under a heading "TAKE PROFIT" a line "TP1 2360" is a label of its own.
constexpr std::string_view TP_GAP = R"((?:\s*\n(?!\s*[A-Z])\s*|[^\S\n]*))";
// An optional level digit, a few characters of anything, and the opening of the price list.
constexpr std::string_view TP_LEVEL = R"((?:(\d)(?![\d.]))?[^0-9\n]{0,10}?()";

constexpr std::string_view TP_LIST = R"(\d+(?:\.\d+)?(?:\s*[/,|]\s*\d+(?:\.\d+)?)*)";

}  // namespace

const Regex RE_DIR(concat({R"(\b()", RE_BUY_WORDS, "|", RE_SELL_WORDS, R"()\b)"}));
const Regex RE_SL(concat({SL_LABEL, NUM}));
const Regex RE_ENTRY(concat({ENTRY_LABEL, NUM, R"((?:\s*(?:/|-|_|TO|~|AND)\s*)", NUM, ")?"}));
const Regex RE_DIR_LINE(concat({R"(\b(?:)", RE_BUY_WORDS, "|", RE_SELL_WORDS, DIR_LINE_GAP, NUM,
                                R"((?:\s*(?:/|-|_|TO|~)\s*)", NUM, ")?"}));
const Regex RE_TP(concat({TP_LABEL, TP_GAP, TP_LEVEL, TP_LIST, R"()([^\n]*))"}));

const Regex RE_LABEL_WORD(R"(\b(SL|TP|STOP|TARGET|TAKE)\b)");
const Regex RE_TP_OPEN(R"(\s*(?:OPEN|RUN|TRAIL|FLOAT))");
const Regex RE_PRICE_SEP(R"(\s*[/,|]\s*)");

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// An end no direction word with its LIMIT/STOP/ZONE/NOW/@ suffix, starting at s, can pass:
// letters, white space, letters, white space and at most five more characters.
size_t prefix_bound(std::string_view t, size_t s) {
  size_t p = s;
  auto letters = [&](size_t most) {
    for (size_t n = 0; n < most && p < t.size() && is_letter(t[p]); ++n) ++p;
  };
  auto blanks = [&] {
    while (p < t.size() && is_blank_char(t[p])) ++p;
  };
  letters(7);
  blanks();
  letters(7);
  blanks();
  return std::min(p + 5, t.size());
}

}  // namespace

std::optional<Match> search_dir_line(std::string_view t) {
  constexpr size_t none = std::string_view::npos;
  size_t digit = none;    // first digit at or after the current start
  size_t last_nl = none;  // last line break between the start that found `digit` and it
  size_t pos = 0;
  while (auto w = RE_DIR.search(t, pos)) {
    const size_t s = w->begin();
    if (digit == none || digit < s) {
      last_nl = none;
      digit = s;
      while (digit < t.size() && !(t[digit] >= '0' && t[digit] <= '9')) {
        if (t[digit] == '\n') last_nl = digit;
        ++digit;
      }
      if (digit == t.size()) return std::nullopt;  // no digit left: no later start matches
    }
    // Every match from s takes its number at `digit`, and only the word and its suffix may
    // cross line breaks; a break beyond their reach makes the start fail.
    const bool unreachable = last_nl != none && last_nl >= prefix_bound(t, s);
    if (!unreachable) {
      if (auto m = RE_DIR_LINE.match_at(t, s)) return m;
    }
    pos = s + 1;
  }
  return std::nullopt;
}

}  // namespace qv
