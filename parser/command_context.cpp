#include "parser/command_context.h"

#include <algorithm>
#include <string>

#include "parser/regex.h"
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
constexpr std::string_view GOVERNED_WORDS =
    "ALL|ANY|THE|A|AN|THIS|THAT|THESE|THOSE|IT|THEM|YOUR|MY|OUR|JUST|REALLY|EVER|PLEASE|PLS|"
    "ALSO|PROBABLY|LIKELY|DEFINITELY|NEED|WANT|HAVE|TO|AT|ON|MOVE|SET|PUT|SHIFT|CHANGE|ADJUST|"
    "MODIFY|TRAIL|UPDATE|BRING|SL|STOP|LOSS|STOPLOSS|TRADE|TRADES|POSITION|POSITIONS|ORDER|"
    "ORDERS|CLOSE|EXIT|TAKE|BOOK|SECURE|LOCK|BANK|PARTIAL|PARTIALS|HALF|PROFIT|PROFITS";

// A negation of the verb that follows. The apostrophe of "don't" may be any (a typographic one
// is dropped by normalisation, an acute accent leaves a blank) or none.
constinit const LazyRegex RE_NEGATION("RE_NEGATION", [] {
  return phrase_pattern(
      R"(\b(?:DO NOT|DON['`\x20]?T|NEVER|NO NEED TO|NOT YET|HOLD OFF(?: ON)?|WILL NOT|WON['`]?T|)"
      R"(SHOULD NOT|SHOULDN['`]?T|MUST NOT|MUSTN['`]?T|CAN NOT|CAN['`]?T|DID NOT|DIDN['`]?T)\b)");
});

// The governed stretch after a cue, anchored where the cue ends.
constinit const LazyRegex RE_GOVERNED("RE_GOVERNED", [] {
  return phrase_pattern(concat({R"((?: \b(?:)", GOVERNED_WORDS, R"()\b){0,8}+ )"}));
});

// A reached level that the words after it deny: "TP1 not hit yet", "TP2 hasn't been reached".
constinit const LazyRegex RE_NOT_REACHED("RE_NOT_REACHED", [] {
  return phrase_pattern(
      R"( (?:(?:IS|HAS|HAVE|WAS) )?\b(?:NOT|ISN['`]?T|HASN['`]?T|HAVEN['`]?T|WASN['`]?T|DIDN['`]?T)\b)");
});

}  // namespace

CommandContext::CommandContext(std::string_view t) : t_(t) {
  size_t pos = 0;
  while (auto cue = RE_NEGATION.search(t_, pos)) {
    const auto stretch = RE_GOVERNED.match_at(t_, cue->end());
    negations_.push_back({cue->begin(), cue->end(), stretch ? stretch->end() : cue->end()});
    pos = cue->end();
  }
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

CommandReading CommandContext::reading(size_t begin, size_t end, CommandKind kind) const {
  if (const Governed* g = governing(negations_, begin)) {
    return {CommandMood::kNegated, t_.substr(g->cue_begin, end - g->cue_begin)};
  }
  if (kind == CommandKind::kLevel) {
    if (auto denied = RE_NOT_REACHED.match_at(t_, end)) {
      return {CommandMood::kNegated, t_.substr(begin, denied->end() - begin)};
    }
  }
  return {};
}

}  // namespace qv
