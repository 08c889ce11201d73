#include "parser/command_context.h"

#include <algorithm>
#include <string>

#include "parser/symbols.h"
#include "parser/text_helpers.h"

namespace qv {
namespace {

// A pattern written with single blanks between its words, each blank standing for any run of
// white space within the line, or none: a cue governs words on its own line only.
std::string phrase_pattern(std::string_view written) {
  std::string out;
  for (char c : written) {
    if (c == ' ') {
      out += R"([^\S\n]*)";
    } else {
      out += c;
    }
  }
  return out;
}

// Words that may stand between a cue and the command it governs: the verb of a move or a
// close and what it acts on ("don't move your SL to BE", "no need to close the trade"). Any
// other word ends the stretch, so a cue that governs another verb ("don't forget, SL to BE",
// "don't hesitate to close") leaves the command alone. At most eight of them.
constexpr std::string_view kGovernedWords =
    "ALL|ANY|THE|A|AN|THIS|THAT|THESE|THOSE|IT|THEM|YOUR|MY|OUR|JUST|REALLY|EVER|PLEASE|PLS|"
    "ALSO|PROBABLY|LIKELY|DEFINITELY|NEED|WANT|HAVE|TO|AT|ON|MOVE|SET|PUT|SHIFT|CHANGE|ADJUST|"
    "MODIFY|TRAIL|UPDATE|BRING|SL|STOP|LOSS|STOPLOSS|TRADE|TRADES|POSITION|POSITIONS|ORDER|"
    "ORDERS|CLOSE|EXIT|TAKE|BOOK|SECURE|LOCK|BANK|PARTIAL|PARTIALS|HALF|PROFIT|PROFITS";

// A negation of the verb that follows. The apostrophe of "don't" may be any (a typographic one
// is dropped by normalisation, an acute accent leaves a blank) or none.
constinit const LazyRegex kReNegation("RE_NEGATION", [] {
  return phrase_pattern(
      R"(\b(?:DO NOT|DON['`\x20]?T|NEVER|NO NEED TO|NOT YET|HOLD OFF(?: ON)?|WILL NOT|WON['`]?T|)"
      R"(SHOULD NOT|SHOULDN['`]?T|MUST NOT|MUSTN['`]?T|CAN NOT|CAN['`]?T|DID NOT|DIDN['`]?T)\b)");
});

// The patterns read where another match ends open with \G and are searched from there: they
// match at that place only and, unlike an anchored match_at, run as compiled code.

// The governed stretch after a cue.
constinit const LazyRegex kReGoverned("RE_GOVERNED", [] {
  return phrase_pattern(concat({R"(\G(?: \b(?:)", kGovernedWords, R"()\b){0,8}+ )"}));
});

// Words between a close and the price, level or time it waits for: what is closed ("close the
// rest of gold at 2650", "close 50% at TP2"). At most four of them.
constexpr std::string_view kWaitWords =
    "IT|ALL|OF|THE|YOUR|MY|OUR|THIS|THAT|THESE|THOSE|REST|REMAINING|HALF|PARTIAL|PARTIALS|PROFIT|"
    "PROFITS|TRADE|TRADES|POSITION|POSITIONS|ORDER|ORDERS|EVERYTHING|BUY|BUYS|SELL|SELLS|LOSS|"
    "LOSSES";

// A close that waits for a price, a level or a time: "close at 2650", "exit above 2660", "take
// profit at TP3", "close the rest later", "close in 10 minutes", "close after the news".
constinit const LazyRegex kReWait("RE_WAIT", [] {
  return phrase_pattern(concat(
      {R"(\b(?:CLOSE|EXIT|TAKE|BOOK|SECURE|BANK|LOCK|CUT|CASH OUT|GET OUT)\b)", R"((?: (?:\b(?:)",
       kWaitWords, "|", symbol_word_piece(),
       R"()\b|\d+(?:[.,]\d+)? (?:%|PERCENT\b|LOTS?\b))){0,4}+ )",
       R"((?:(?:\b(?:AT|ABOVE|BELOW|NEAR|AROUND|UNDER|ON|BY|AFTER)\b|@) )",
       R"((?:\+?\d+(?:[.,:]\d+)?|\bTP \d|\bT\d|\bTARGET \d|\bTGT \d|\b(?:FINAL|LAST) (?:TP|TARGET)\b))",
       R"(|\b(?:LATER|TOMORROW|TONIGHT|EOD|END OF (?:THE )?(?:DAY|WEEK|SESSION))",
       R"(|IN \d+ (?:MINS?|MINUTES?|H|HRS?|HOURS?)|NEXT (?:WEEK|DAY|SESSION|CANDLE))",
       R"(|AFTER (?:THE )?(?:NEWS|NFP|CPI|FOMC))\b))"}));
});

// A word that opens a condition: the command waits for what follows when that names a price, a
// level or a time. "After" is no such word on its own: "after TP1 hit, move SL to BE" tells
// what happened.
constinit const LazyRegex kReCondition("RE_CONDITION", [] {
  return phrase_pattern(R"(\b(?:IF|WHEN|WHENEVER|ONCE|AS SOON AS|IN CASE|UNLESS|UNTIL|TILL|)"
                        R"(WAIT(?:ING)? FOR|HOLD(?:ING)? FOR)\b)");
});

// A price, a level or a time in the words of a condition ("if it drops below 2640", "once TP1
// hits", "when the news are out"); "if you have one entry" names none.
constinit const LazyRegex kReWaitMention("RE_WAIT_MENTION", [] {
  return std::string(
      R"(\d|\b(?:TP|TARGETS?|TGT|PRICE|BREAK(?:S|ING)?|BROKE|REACH(?:ES|ED)?|HITS?|TOUCH(?:ES)?|)"
      R"(DROPS?|FALLS?|RISES?|CROSS(?:ES)?|ABOVE|BELOW|UNDER|AGAINST|REVERS(?:E|ES|AL)|SUPPORT|)"
      R"(RESISTANCE|LEVEL|ZONE|CANDLE|NEWS|NFP|CPI|FOMC|TOMORROW|TONIGHT|LATER|WEEKEND|SESSION|)"
      R"(MONDAY|TUESDAY|WEDNESDAY|THURSDAY|FRIDAY|MINUTES?|HOURS?|AM|PM)\b)");
});

// An intention: a plan (group 1, or "'LL") or a possibility (group 2).
constinit const LazyRegex kReIntention("RE_INTENTION", [] {
  return phrase_pattern(
      R"(\b(?:(WILL|GOING TO|GONNA|PLAN(?:S|NING)? TO|INTEND(?:S|ING)? TO|LOOKING TO)|)"
      R"((MAY|MIGHT|THINKING (?:OF|ABOUT)|CONSIDER(?:ING)?))\b|(?<=[A-Z])['`]LL\b)");
});

// The opening of a question without its question mark: a verb before its subject, "do we
// move SL to BE", "is it time to close".
constinit const LazyRegex kReQuestionOpening("RE_QUESTION_OPENING", [] {
  return phrase_pattern(
      R"(\G (?:(?:IS|WAS)[^\S\n]+(?:IT|THIS|THAT|THERE)|(?:ARE|IS|WAS|DO|DOES|DID|SHOULD|SHALL|)"
      R"(CAN|COULD|WOULD|WILL|MAY|MUST)[^\S\n]+(?:I|WE|YOU|U|THEY|ANYONE|ANYBODY|SOMEONE|)"
      R"(EVERYONE))\b)");
});

// The words that open a question inside a sentence that ends with "?".
constinit const LazyRegex kReQuestionWord("RE_QUESTION_WORD", [] {
  return phrase_pattern(
      R"(\b(?:WHO|WHAT|WHY|HOW|WHERE|WHICH|WHEN|ANYONE|ANYBODY|(?:IS|ARE|WAS|DO|DOES|DID|)"
      R"(SHOULD|SHALL|CAN|COULD|WOULD|WILL|MAY|MUST)[^\S\n]+(?:I|WE|YOU|U|IT|THEY|THIS|THAT|)"
      R"(THERE|ANYONE|ANYBODY|SOMEONE|EVERYONE))\b)");
});

// An order for now; a plan said with it is carried out now: "I'll close now".
constinit const LazyRegex kReNow("RE_NOW", [] {
  return phrase_pattern(R"(\b(?:NOW|IMMEDIATELY|ASAP|RIGHT AWAY)\b)");
});

// A reached level that the words after it deny: "TP1 not hit yet", "TP2 hasn't been reached".
constinit const LazyRegex kReNotReached("RE_NOT_REACHED", [] {
  return phrase_pattern(
      R"(\G (?:(?:IS|HAS|HAVE|WAS) )?\b(?:NOT|ISN['`]?T|HASN['`]?T|HAVEN['`]?T|WASN['`]?T|DIDN['`]?T)\b)");
});

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c); }
bool is_sentence_mark(char c) { return c == '\n' || c == '.' || c == '!' || c == '?' || c == ';'; }
bool is_clause_mark(char c) { return c == ',' || c == ':' || c == '(' || c == ')' || c == '|'; }
bool is_clause_word(std::string_view w) {
  return w == "AND" || w == "BUT" || w == "THEN" || w == "OR" || w == "SO";
}

}  // namespace

CommandContext::CommandContext(std::string_view t) : t_(t) {
  split();
  find_conditions();
  kReNow.for_each_match(t_, [&](const Match& m) { clause_at(m.begin()).now = true; });
  negations_ = find_governed(kReNegation);
  intentions_ = find_governed(kReIntention);
  kReWait.for_each_match(t_, [&](const Match& m) { waits_.emplace_back(m.begin(), m.end()); });
}

void CommandContext::split() {
  const size_t n = t_.size();
  size_t sentence_begin = 0;
  size_t clause_begin = 0;
  auto end_clause = [&](size_t end, size_t next) {
    clauses_.push_back({.begin = clause_begin, .end = end, .sentence = sentences_.size()});
    clause_begin = next;
  };
  size_t i = 0;
  while (i < n) {
    const char c = t_[i];
    const bool in_number = i > 0 && i + 1 < n && is_digit(t_[i - 1]) && is_digit(t_[i + 1]);
    if (is_sentence_mark(c) && !(c == '.' && in_number)) {
      size_t next = i;
      bool question_mark = false;
      for (; next < n && (is_sentence_mark(t_[next]) || is_space(t_[next])); ++next) {
        question_mark = question_mark || t_[next] == '?';
      }
      end_clause(i, next);
      size_t asked_from = std::string_view::npos;
      if (question_mark) {
        const auto opener = kReQuestionWord.search(t_.substr(sentence_begin, i - sentence_begin));
        asked_from = sentence_begin + (opener ? opener->begin() : 0);
      }
      sentences_.push_back(
          {.begin = sentence_begin, .end = i, .marks_end = next, .asked_from = asked_from});
      sentence_begin = next;
      i = next;
    } else if (is_clause_mark(c) && !((c == ',' || c == ':') && in_number)) {
      end_clause(i, i + 1);
      ++i;
    } else if (is_letter(c) && (i == 0 || !is_word_char(t_[i - 1]))) {
      size_t j = i;
      while (j < n && is_word_char(t_[j])) ++j;
      if (is_clause_word(t_.substr(i, j - i))) end_clause(i, j);
      i = j;
    } else {
      ++i;
    }
  }
  end_clause(n, n);
  sentences_.push_back({.begin = sentence_begin, .end = n, .marks_end = n});
  for (Sentence& s : sentences_) {
    if (kReQuestionOpening.search(t_, s.begin)) s.asked_from = s.begin;
  }
}

void CommandContext::find_conditions() {
  std::vector<std::pair<size_t, size_t>> opens;
  kReCondition.for_each_match(t_, [&](const Match& m) { opens.emplace_back(m.begin(), m.end()); });
  for (size_t k = 0; k < opens.size(); ++k) {
    const auto [begin, end] = opens[k];
    Clause& clause = clause_at(begin);
    // What the condition names runs to the end of its clause or to the next condition word.
    const size_t scope_end =
        k + 1 < opens.size() ? std::min(clause.end, opens[k + 1].first) : clause.end;
    if (scope_end <= end || !kReWaitMention.found_in(t_.substr(end, scope_end - end))) continue;
    const std::string_view words = t_.substr(begin, clause.end - begin);
    if (clause.condition_at == std::string_view::npos) {
      clause.condition_at = begin;
      clause.condition = words;
    }
    Sentence& sentence = sentences_[clause.sentence];
    if (begin < sentence.first_condition) {
      sentence.first_condition = begin;
      sentence.condition = words;
    }
  }
}

std::vector<CommandContext::Governed> CommandContext::find_governed(const Regex& cue) const {
  std::vector<Governed> found;
  size_t pos = 0;
  while (auto m = cue.search(t_, pos)) {
    const auto stretch = kReGoverned.search(t_, m->end());
    // Group 2 of an intention is a possibility ("may"); negations have no groups.
    found.push_back({m->begin(), m->end(), stretch ? stretch->end() : m->end(), !m->has(2)});
    pos = m->end();
  }
  return found;
}

const CommandContext::Clause& CommandContext::clause_at(size_t pos) const {
  // Clauses follow each other; the last one that begins at or before `pos` holds it.
  auto after = std::upper_bound(clauses_.begin(), clauses_.end(), pos,
                                [](size_t p, const Clause& c) { return p < c.begin; });
  return after == clauses_.begin() ? clauses_.front() : *std::prev(after);
}

CommandContext::Clause& CommandContext::clause_at(size_t pos) {
  return const_cast<Clause&>(std::as_const(*this).clause_at(pos));
}

const CommandContext::Governed* CommandContext::governing(const std::vector<Governed>& cues,
                                                          size_t pos) const {
  // Cues do not overlap and a stretch never reaches the next cue, so only the last cue that
  // starts before `pos` can govern it.
  auto after = std::upper_bound(cues.begin(), cues.end(), pos,
                                [](size_t p, const Governed& g) { return p < g.cue_begin; });
  if (after == cues.begin()) return nullptr;
  const Governed& g = *std::prev(after);
  return pos >= g.cue_end && pos <= g.reach ? &g : nullptr;
}

std::optional<std::string_view> CommandContext::waiting_close(size_t pos) const {
  auto after = std::upper_bound(waits_.begin(), waits_.end(), pos,
                                [](size_t p, const auto& w) { return p < w.first; });
  if (after == waits_.begin()) return std::nullopt;
  const auto [begin, end] = *std::prev(after);
  if (pos >= end) return std::nullopt;
  return t_.substr(begin, end - begin);
}

CommandReading CommandContext::reading(size_t begin, size_t end, CommandKind kind) const {
  if (const Governed* g = governing(negations_, begin)) {
    return {CommandMood::kNegated, t_.substr(g->cue_begin, end - g->cue_begin)};
  }
  if (kind == CommandKind::kLevel) {
    if (auto denied = kReNotReached.search(t_, end)) {
      return {CommandMood::kNegated, t_.substr(begin, denied->end() - begin)};
    }
  }
  // A question asks for nothing. A condition holds back what its own clause says and what its
  // sentence says after it.
  const Clause& clause = clause_at(begin);
  const Sentence& sentence = sentences_[clause.sentence];
  if (begin >= sentence.asked_from) {
    return {CommandMood::kAsked,
            t_.substr(sentence.asked_from, sentence.marks_end - sentence.asked_from)};
  }
  // A level reported reached before a condition is a report of its own ("TP1 hit, if price
  // breaks 2660 close the rest", with an emoji for the comma).
  if (clause.condition_at != std::string_view::npos &&
      (kind != CommandKind::kLevel || clause.condition_at < begin)) {
    return {CommandMood::kConditional, clause.condition};
  }
  if (sentence.first_condition < begin) return {CommandMood::kConditional, sentence.condition};
  // A move said for later is made now ("I will move my SL to 4717"); a close is not.
  if (kind == CommandKind::kMove) return {};
  if (auto words = waiting_close(begin)) return {CommandMood::kConditional, *words};
  if (const Governed* g = governing(intentions_, begin); g && !(g->firm && clause.now)) {
    return {CommandMood::kIntended, t_.substr(g->cue_begin, end - g->cue_begin)};
  }
  return {};
}

}  // namespace qv
