#include "parser/patterns.h"

#include <algorithm>
#include <string>

#include "parser/normalize.h"
#include "parser/text_helpers.h"

namespace qv {
namespace {

constexpr std::string_view kSlLabel =
    R"((?:\bSL\b|\bS\s*/\s*L\b|\bSTOP\s*-?\s*LOSS\b|\bSTOPLOSS\b|\bSTOP\b|\bS\.L\.?\b|\bSTOP\s*LEVEL\b|\bSTOPLOST\b)[^0-9\n]{0,12}?)";

constexpr std::string_view kEntryLabel =
    R"((?:\b(?:ENTRY|ENTER|ENTRIES|ENTERING|OPEN|PRICE|ZONE|BUY\s*ZONE|SELL\s*ZONE|BUY\s*LIMIT|SELL\s*LIMIT|BUY\s*STOP|SELL\s*STOP|LIMIT|STOP|LEVEL|AROUND|AT|FROM|@)\b(?:\s*(?:PRICE|ZONE|POINT|AREA|LEVEL|@))?\s*[:=@\-]?|@)\s*)";

constexpr std::string_view kDirLineGap = R"()\b(?:\s*(?:LIMIT|STOP|ZONE|NOW|@))?[^\n\d]*?)";

constexpr std::string_view kTpLabel =
    R"((?:\bTP|\bT/P|\bT\s*/\s*P|\bTAKE\s*-?\s*PROFIT|\bTAKEPROFIT|\bTAKE\s*PROFITS?|\bTARGETS?|\bTGT|\bTGTS?|\bT\.P\.?|\bTAKE\s*PROFIT\s*TARGET|\bPROFIT\s*TARGET|\bOBJECTIVE|\bTARGET\s*PROFIT|\bTAKEPROFITS))";
// The white space after a take-profit label crosses a line break only when the next line does
// not start with a letter: under a heading "TAKE PROFIT" a line "TP1 2360" is a label of its own.
constexpr std::string_view kTpGap = R"((?:\s*\n(?!\s*[A-Z])\s*|[^\S\n]*))";
// An optional level digit, a few characters of anything, and the opening of the price list.
constexpr std::string_view kTpLevel = R"((?:(\d)(?![\d.]))?[^0-9\n]{0,10}?()";

constexpr std::string_view kTpList = R"(\d+(?:\.\d+)?(?:\s*[/,|]\s*\d+(?:\.\d+)?)*)";

}  // namespace

constinit const LazyRegex kReDir("RE_DIR", [] {
  return concat({R"(\b()", kReBuyWords, "|", kReSellWords, R"()\b)"});
});
constinit const LazyRegex kReSl("RE_SL", [] { return concat({kSlLabel, kNum}); });
constinit const LazyRegex kReEntry("RE_ENTRY", [] {
  return concat({kEntryLabel, kNum, R"((?:\s*(?:/|-|_|TO|~|AND)\s*)", kNum, ")?"});
});
constinit const LazyRegex kReDirLine("RE_DIR_LINE", [] {
  return concat({R"(\b(?:)", kReBuyWords, "|", kReSellWords, kDirLineGap, kNum,
                 R"((?:\s*(?:/|-|_|TO|~)\s*)", kNum, ")?"});
});
constinit const LazyRegex kReTp("RE_TP", [] {
  return concat({kTpLabel, kTpGap, kTpLevel, kTpList, R"()([^\n]*))"});
});

constinit const LazyRegex kReLabelWord("RE_LABEL_WORD", [] {
  return std::string(R"(\b(SL|TP|STOP|TARGET|TAKE)\b)");
});
constinit const LazyRegex kReTpOpen("RE_TP_OPEN",
                                    [] { return std::string(R"(\s*(?:OPEN|RUN|TRAIL|FLOAT))"); });
constinit const LazyRegex kRePriceSep("RE_PRICE_SEP", [] { return std::string(R"(\s*[/,|]\s*)"); });

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// An end no direction word with its LIMIT/STOP/ZONE/NOW/@ suffix, starting at s, can pass:
// letters, white space, letters, white space and at most five more characters.
size_t prefix_bound(std::string_view t, size_t s) {
  size_t p = s;
  auto letters = [&](size_t most) {
    for (size_t n = 0; n < most && p < t.size() && is_letter(t[p]); ++n) ++p;
  };
  auto blanks = [&] {
    while (p < t.size() && is_space(t[p])) ++p;
  };
  letters(7);
  blanks();
  letters(7);
  blanks();
  return std::min(p + 5, t.size());
}

}  // namespace

bool is_buy_word(std::string_view word) {
  return word.find("BUY") != word.npos || word.find("LONG") != word.npos ||
         word.find("BULL") != word.npos;
}

EntryZone entry_zone(std::string_view first, std::optional<std::string_view> second) {
  const double e1 = to_real(first);
  const double e2 = second ? expand(first, *second) : e1;
  return {std::min(e1, e2), std::max(e1, e2)};
}

std::optional<Match> search_dir_line(std::string_view t) {
  constexpr size_t kNone = std::string_view::npos;
  size_t digit = kNone;    // first digit at or after the current start
  size_t last_nl = kNone;  // last line break between the start that found `digit` and it
  size_t pos = 0;
  while (auto w = kReDir.search(t, pos)) {
    const size_t s = w->begin();
    if (digit == kNone || digit < s) {
      last_nl = kNone;
      digit = s;
      while (digit < t.size() && !(t[digit] >= '0' && t[digit] <= '9')) {
        if (t[digit] == '\n') last_nl = digit;
        ++digit;
      }
      if (digit == t.size()) return std::nullopt;  // no digit left: no later start matches
    }
    // Every match from s takes its number at `digit`, and only the word and its suffix may
    // cross line breaks; a break beyond their reach makes the start fail.
    const bool unreachable = last_nl != kNone && last_nl >= prefix_bound(t, s);
    if (!unreachable) {
      if (auto m = kReDirLine.match_at(t, s)) return m;
    }
    pos = s + 1;
  }
  return std::nullopt;
}

}  // namespace qv
