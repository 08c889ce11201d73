// fmt_build: example message and roles to a format pattern. Each number that is not ignored
// becomes one capture, reached either through the words that label it on its line or, when
// it has none, by counting the numbers before it.
#include <fmt/format.h>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"

namespace qv {

using namespace internal;

std::string fmt_build(std::string_view text, const std::vector<NumberRole>& roles) {
  const FmtTokens toks = fmt_tokens(text);
  const std::string capture = "(" + std::string(kNumpat) + ")";

  std::string pattern;
  std::vector<FmtToken> since;  // tokens since the previous capture, ignored numbers as kInum
  size_t num_i = 0;
  int tp_seen = 0;
  for (const FmtToken& tok : toks.tokens) {
    if (tok.kind != FmtKind::kNum) {
      since.push_back(tok);
      continue;
    }
    const NumberRole role = num_i < roles.size() ? roles[num_i] : NumberRole::kIgnore;
    ++num_i;
    if (role == NumberRole::kIgnore) {
      since.push_back(FmtToken{FmtKind::kInum, tok.text, tok.line});
      continue;
    }

    std::vector<const FmtToken*> same;
    for (const FmtToken& s : since) {
      if (s.line == tok.line) same.push_back(&s);
    }
    // Words before the line's direction or symbol word belong to another message's wording.
    size_t cut = 0;
    for (size_t i = 0; i < same.size(); ++i) {
      if (same[i]->kind == FmtKind::kDir || same[i]->kind == FmtKind::kSym) cut = i + 1;
    }
    size_t from = std::max(cut, same.size() >= 3 ? same.size() - 3 : size_t{0});
    while (from < same.size() && same[from]->kind == FmtKind::kInum) ++from;

    std::string gap;
    if (from < same.size()) {
      gap = R"([\s\S]*?\b)";
      for (size_t i = from; i < same.size(); ++i) {
        if (i > from) gap += "[^A-Z0-9]*";
        gap += same[i]->kind == FmtKind::kInum ? std::string(kNumpat) : regex_escape(same[i]->text);
      }
      gap += "[^A-Z0-9]*?";
    } else {
      size_t k = 0;
      for (const FmtToken& s : since) k += s.kind == FmtKind::kInum;
      if (pattern.empty()) gap = "^";
      if (k > 0) gap += fmt::format("(?:[^0-9]*?{}){{{}}}", kNumpat, k);
      gap += "[^0-9]*?";
    }

    std::string piece = gap + capture;
    if (role == NumberRole::kTakeProfit && ++tp_seen > 1) piece = "(?:" + piece + ")?";
    pattern += piece;
    since.clear();
  }
  return pattern;
}

}  // namespace qv
