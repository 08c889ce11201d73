// fmt_detect: the first guess at the role of every number of an example message, which the
// user then corrects. A first pass decides by the word right before a number and by its
// neighbour on the same line; a second pass places what is left around the entry price.
#include <algorithm>
#include <optional>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"
#include "parser/patterns.h"
#include "parser/text_helpers.h"

namespace qv {

using namespace internal;
namespace {

// What stands before a number on its line: a plain word, or a marker for a direction or
// symbol word (kept apart so that a word spelt "DIR" is still a word).
struct LineWord {
  bool marker = false;
  std::string text;
};

struct Row {
  std::string value;
  double val = 0.0;
  std::string label;
  std::optional<NumberRole> role;  // nullopt while undecided
  size_t words_before = 0;         // size of line_words when the number was read
  int line = 0;
};

bool word_matches(const Regex& re, const LineWord* w) {
  return w && !w->marker && re.full_match(w->text).has_value();
}

std::string join_label(const std::vector<LineWord>& fresh) {
  std::vector<const std::string*> plain;
  for (const LineWord& w : fresh) {
    if (!w.marker) plain.push_back(&w.text);
  }
  const size_t from = plain.size() > 2 ? plain.size() - 2 : 0;
  std::string label;
  for (size_t i = from; i < plain.size(); ++i) {
    if (!label.empty()) label += ' ';
    label += *plain[i];
  }
  return label;
}

}  // namespace

std::vector<DetectedNumber> fmt_detect(std::string_view text) {
  const FmtTokens toks = fmt_tokens(text);

  std::vector<double> values;
  for (const FmtToken& tok : toks.tokens) {
    if (tok.kind == FmtKind::kNum) values.push_back(to_real(tok.text));
  }
  double big = 0.0;
  if (!values.empty()) {
    std::vector<double> sorted = values;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    big = sorted[sorted.size() / 2];  // the upper median
  }

  std::optional<bool> buy;
  for (const FmtToken& tok : toks.tokens) {
    if (tok.kind != FmtKind::kDir) continue;
    buy = is_buy_word(tok.text);
    break;
  }

  std::vector<Row> rows;
  std::vector<LineWord> line_words;
  int current_line = -1;
  std::optional<size_t> prev;
  size_t n_entry = 0;
  bool seen_sl = false;
  bool seen_tp = false;
  for (const FmtToken& tok : toks.tokens) {
    if (tok.line != current_line) {
      line_words.clear();
      current_line = tok.line;
    }
    if (tok.kind == FmtKind::kDir || tok.kind == FmtKind::kSym) {
      line_words.push_back({true, tok.kind == FmtKind::kDir ? "DIR" : "SYM"});
      continue;
    }
    if (tok.kind != FmtKind::kNum) {
      line_words.push_back({false, tok.text});
      continue;
    }

    const Row* p = prev ? &rows[*prev] : nullptr;
    const bool same_prev = p && p->line == tok.line;
    const std::vector<LineWord> fresh(
        line_words.begin() + static_cast<std::ptrdiff_t>(same_prev ? p->words_before : 0),
        line_words.end());
    const LineWord* lw = line_words.empty() ? nullptr : &line_words.back();
    const double val = to_real(tok.text);

    std::optional<NumberRole> role;
    if (big != 0.0 && val < big * 0.1) {
      role = NumberRole::kIgnore;
    } else if (word_matches(kReSlword, lw)) {
      role = NumberRole::kStopLoss;
    } else if (word_matches(kReTpword, lw)) {
      role = NumberRole::kTakeProfit;
    } else if (same_prev && p->role == NumberRole::kEntry && fresh.empty() && n_entry < 2) {
      role = NumberRole::kEntry;
    } else if (same_prev && p->role == NumberRole::kTakeProfit && fresh.empty()) {
      role = NumberRole::kTakeProfit;
    } else if (same_prev && p->role == NumberRole::kStopLoss && fresh.empty()) {
      role = NumberRole::kIgnore;
    } else if (n_entry == 0 && !seen_sl && !seen_tp &&
               (!lw || lw->marker || word_matches(kReEnword, lw))) {
      role = NumberRole::kEntry;
    }
    n_entry += role == NumberRole::kEntry;
    seen_sl = seen_sl || role == NumberRole::kStopLoss;
    seen_tp = seen_tp || role == NumberRole::kTakeProfit;

    rows.push_back(Row{tok.text, val, join_label(fresh), role, line_words.size(), tok.line});
    prev = rows.size() - 1;
  }

  // Numbers no word explains: near the entry they are a stop loss on the losing side and a
  // target on the winning side; anything else, or anything without a direction, is noise.
  double sum = 0.0;
  size_t count = 0;
  for (const Row& r : rows) {
    if (r.role == NumberRole::kEntry) {
      sum += r.val;
      ++count;
    }
  }
  const double ref = count ? sum / static_cast<double>(count) : 0.0;
  for (Row& r : rows) {
    if (r.role) continue;
    if (ref != 0.0 && buy && ref * 0.8 <= r.val && r.val <= ref * 1.2) {
      const bool below = r.val < ref;
      const bool stop_side = *buy ? below : !below;
      if (stop_side) {
        r.role = seen_sl ? NumberRole::kIgnore : NumberRole::kStopLoss;
        seen_sl = true;
      } else {
        r.role = NumberRole::kTakeProfit;
      }
    } else {
      r.role = NumberRole::kIgnore;
    }
  }

  std::vector<DetectedNumber> out;
  out.reserve(rows.size());
  for (Row& r : rows) {
    out.push_back({std::move(r.value), std::move(r.label), r.role.value_or(NumberRole::kIgnore)});
  }
  return out;
}

}  // namespace qv
