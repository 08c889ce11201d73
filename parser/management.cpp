#include "parser/management.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "parser/command_context.h"
#include "parser/custom_rules_internal.h"
#include "parser/normalize.h"
#include "parser/patterns.h"
#include "parser/symbols.h"
#include "parser/text_helpers.h"

namespace qv {

using namespace internal;
namespace {

// The single letter T counts only at the start of a word ("AT 2", "NEXT 3" are no targets); the
// longer labels also count glued to the word before them.
constexpr std::string_view kTpword = R"((?:TP|\bT|TARGET|TAKE\s*-?\s*PROFIT|TGT))";
constexpr std::string_view kTphit =
    R"((?:HIT|REACHED|ACHIEVED|TOUCHED|MET|DONE|SECURED|COMPLETE|COMPLETED|CLOSED))";
constexpr std::string_view kMoveTo = R"(\s*(?:TO|AT|=|@|:)\s*)";
// A percentage with its number as group 1, decimals after a point or a comma allowed: "30%",
// "12.5 %", "33,3 PERCENT".
constexpr std::string_view kPercentage = R"((\d+(?:[.,]\d+)?)\s*(?:%|PERCENT))";

}  // namespace

constinit const LazyRegex kReMBe("RE_M_BE", [] {
  return std::string(
      R"(\b(BREAK\s*EVEN|BREAKEVEN|B/E|RISK\s*FREE|RISK\s*-?\s*FREE|SL\s*TO\s*ENTRY|STOP\s*TO\s*ENTRY|SL\s*AT\s*ENTRY|MOVE\s*SL\s*TO\s*BE|MOVE\s*STOP\s*TO\s*BE|LOCK\s*(?:IN\s*)?PROFIT|SECURE\s*(?:THE\s*)?TRADE)\b)");
});
constinit const LazyRegex kReMBareBe("RE_M_BARE_BE", [] { return std::string(R"(\bBE\b)"); });
constinit const LazyRegex kReMSlto("RE_M_SLTO", [] {
  return concat({R"((?:MOVE\s*)?(?:SL|STOP\s*-?\s*LOSS|STOP))", kMoveTo, kNum});
});
constinit const LazyRegex kReMTpto("RE_M_TPTO", [] {
  return concat({R"((?:MOVE\s*)?(?:TP|TAKE\s*-?\s*PROFIT|TARGET))", kMoveTo, kNum});
});
constinit const LazyRegex kReMTpfinal("RE_M_TPFINAL", [] {
  return concat({R"((?:FINAL|LAST)\s*(?:TP|TARGET)\s*(?:)", kTphit,
                 R"()?|(?:ALL\s*(?:TP|TARGETS?)\s*)", kTphit, ")"});
});
constinit const LazyRegex kReMTplevel("RE_M_TPLEVEL", [] {
  return concat({kTpword, R"(\s*([1-4])\b(?:\s*(?:IS|WAS|HAS\s*BEEN|JUST)?\s*)", kTphit, ")?"});
});
constinit const LazyRegex kReMPartial("RE_M_PARTIAL", [] {
  return concat(
      {R"((?:CLOSE|SECURE|TAKE|BOOK|LOCK|BANK|EXIT)\s*(?:HALF|PARTIAL)|PARTIAL\s*(?:CLOSE|PROFIT|EXIT)|(?:CLOSE|SECURE|TAKE|BOOK|LOCK|BANK|EXIT)\s*)",
       kPercentage, R"(|TAKE\s*PARTIAL\s*PROFIT)"});
});
constinit const LazyRegex kReMClose("RE_M_CLOSE", [] {
  return std::string(
      R"(\b(CLOSE|CLOSE\s*ALL|CLOSE\s*NOW|CLOSE\s*TRADE|CLOSE\s*TRADES|CLOSE\s*ORDER|CLOSE\s*ORDERS|CLOSE\s*POSITION|CLOSE\s*POSITIONS|CLOSE\s*EVERYTHING|CLOSE\s*SIGNAL|CLOSE\s*THE\s*TRADE|EXIT|EXIT\s*NOW|EXIT\s*TRADE|EXIT\s*TRADES|EXIT\s*POSITION|EXIT\s*SIGNAL|EXIT\s*ALL|TAKE\s*PROFIT|TAKE\s*PROFITS|TAKE\s*ALL\s*PROFIT|SECURE\s*PROFIT|SECURE\s*PROFITS|SECURED\s*PROFIT|PROFIT\s*SECURED|BOOK\s*PROFIT|BOOK\s*PROFITS|BOOK\s*FULL\s*PROFIT|LOCK\s*PROFIT|LOCK\s*PROFITS|LOCK\s*IN\s*PROFIT|BANK\s*PROFIT|BANK\s*PROFITS|PROTECT\s*PROFIT|PROTECT\s*PROFITS|MOVE\s*TO\s*SAFETY|CASH\s*OUT|SQUARE\s*OFF|FLATTEN\s*POSITION|FLATTEN|GET\s*OUT|OUT\s*NOW|CUT\s*(?:THE\s*)?LOSS|CUT\s*IT|STOP\s*OUT|TRADE\s*CLOSED|ORDER\s*CLOSED|SIGNAL\s*CLOSED|CANCEL\s*TRADE|CANCEL\s*SIGNAL|CANCEL\s*ORDER|STOP\s*TRADING|END\s*TRADE|DONE\s*FOR\s*(?:THIS\s*)?TRADE|DONE\s*FOR\s*(?:THE\s*)?DAY)\b)");
});
constinit const LazyRegex kReMResult("RE_M_RESULT", [] {
  return std::string(
      R"(\b(\d+\s*PIPS\b|\+\d+\s*PIPS|RUNNING\s*IN\s*PROFIT|\d+\s*POINTS\s*IN\s*PROFIT)\b)");
});
constinit const LazyRegex kReMPercent("RE_M_PERCENT", [] { return std::string(kPercentage); });

namespace {

// The first match of kReMPercent. A match can only start where a run of digits starts
// (any later start inside the run matches too and is not leftmost), so the pattern is tried
// anchored at run starts only: a long run of digits then costs linear time, not quadratic.
std::optional<Match> first_percentage(std::string_view t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (!is_digit(t[i]) || (i > 0 && is_digit(t[i - 1]))) continue;
    if (auto m = kReMPercent.match_at(t, i)) return m;
  }
  return std::nullopt;
}

// A percentage as written (12.5, 33,3) as a real.
double percentage_value(std::string_view written) {
  std::string number(written);
  std::replace(number.begin(), number.end(), ',', '.');
  return to_real(number);
}

// Words of the message as a reason shows them: white space as single blanks, at most
// kShownChars characters.
constexpr size_t kShownChars = 40;
std::string shown(std::string_view words) {
  std::string out;
  for (char c : words) {
    if (out.size() == kShownChars) return out + "...";
    if (!is_space(c)) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Signal command(Action action, const std::string& symbol) {
  Signal s;
  s.action = action;
  s.symbol = symbol;
  return s;
}

std::string command_symbol(std::string_view t, const Provider& p) {
  if (auto hit = detect_symbol(t); hit.symbol) return *hit.symbol;
  std::string fallback = upper_trimmed(p.default_symbol);
  return fallback.empty() ? "*" : fallback;
}

std::string held_reason(const CommandReading& r) {
  switch (r.mood) {
    case CommandMood::kNegated:
      return "command negated (" + shown(r.words) + ") - no action";
    case CommandMood::kAsked:
      return "question, not an order (" + shown(r.words) + ") - no action";
    case CommandMood::kConditional:
      return "command waits for a condition (" + shown(r.words) + ") - no action";
    case CommandMood::kIntended:
      return "intention, not an order (" + shown(r.words) + ") - no action";
    case CommandMood::kGiven:
      break;
  }
  return {};
}

// Finds the commands of one message that it gives, pattern by pattern, and keeps the reason
// of the first command it holds back. The context is read only once a command pattern matched.
class CommandSearch {
 public:
  explicit CommandSearch(std::string_view t) : t_(t) {}

  // The first match of `re` in t that the message gives.
  std::optional<Match> first_given(const Regex& re, CommandKind kind) {
    return first_given(re, kind, t_);
  }
  // The same in `subject`, a text with the offsets of t (t in its own letter case).
  std::optional<Match> first_given(const Regex& re, CommandKind kind, std::string_view subject) {
    size_t pos = 0;
    while (pos <= subject.size()) {
      auto m = re.search(subject, pos);
      if (!m) break;
      if (given(m->begin(), m->end(), kind)) return m;
      pos = m->end() > m->begin() ? m->end() : m->end() + 1;
    }
    return std::nullopt;
  }

  // Whether the message gives the command at [begin, end) of t.
  bool given(size_t begin, size_t end, CommandKind kind) {
    if (!context_) context_.emplace(t_);
    const CommandReading r = context_->reading(begin, end, kind);
    if (r.mood == CommandMood::kGiven) return true;
    if (!held_) held_ = held_reason(r);
    return false;
  }

  // The reason of the first command held back so far; cleared.
  std::optional<std::string> take_held() { return std::exchange(held_, std::nullopt); }

 private:
  std::string_view t_;
  std::optional<CommandContext> context_;
  std::optional<std::string> held_;
};

// Breakeven asked for, alone or along with a level or a partial close. The bare word BE asks
// for it only when the message writes it in capitals: "be" and "Be" are everyday chatter ("be
// patient", "I will be live at 8").
bool asks_breakeven(CommandSearch& search, std::string_view message, std::string_view t) {
  if (search.first_given(kReMBe, CommandKind::kMove)) return true;
  if (!kReMBareBe.found_in(t)) return false;
  // The message folded like t but in its own letter case, with the same offsets.
  const std::string keep_case = normalize_keep_case(message);
  std::string squeezed;
  return search.first_given(kReMBareBe, CommandKind::kMove, squeeze_space(keep_case, squeezed))
      .has_value();
}

// The close-trigger phrase of `rules` (as stored) that stands in the message as a close it
// gives, or nothing. The phrases are found in the normalised text `text` as it is; where a
// phrase stands is read in t.
std::optional<std::string> trigger_given(CommandSearch& search, const CustomRules* rules,
                                         std::string_view text, std::string_view t) {
  for (std::string_view phrase : custom_trigger_hits(rules, text)) {
    const std::string wanted = upper_trimmed(phrase);
    bool placed = false;
    for (size_t at = t.find(wanted); at != std::string_view::npos; at = t.find(wanted, at + 1)) {
      placed = true;
      if (search.given(at, at + wanted.size(), CommandKind::kClose)) return std::string(phrase);
    }
    // A phrase whose own long run of white space t has shortened: taken as given.
    if (!placed) return std::string(phrase);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParseResult> parse_management(std::string_view message, std::string_view text,
                                            std::string_view t, const Provider& p,
                                            const CustomRules* rules) {
  const std::string symbol = command_symbol(t, p);
  CommandSearch search(t);
  const bool also_be = asks_breakeven(search, message, t);
  const int be = also_be ? 1 : 0;
  // A breakeven request held back speaks last: any other command comes first.
  const std::optional<std::string> be_held = search.take_held();

  // A move to a number beats every other word of the message.
  if (auto m = search.first_given(kReMSlto, CommandKind::kMove)) {
    std::string_view num = m->group(1);
    const double price = to_real(num);
    if (num.find('.') == std::string_view::npos && price < 10) {
      return ParseResult::reject(RejectCode::kNoRealPrice, "SL update without a real price (" +
                                                               std::string(num) + ") - no action");
    }
    Signal s = command(Action::kModifySl, symbol);
    s.price = price;
    return ParseResult::accept(std::move(s));
  }
  if (auto m = search.first_given(kReMTpto, CommandKind::kMove)) {
    std::string_view num = m->group(1);
    const double price = to_real(num);
    if (num.find('.') == std::string_view::npos && price < 10) {
      // "TP: 1" with a tick mark reports that TP1 was reached.
      return ParseResult::reject(
          RejectCode::kTpHitNotice,
          "TP" + std::to_string(static_cast<int>(price)) + " hit notice - recorded, no action");
    }
    Signal s = command(Action::kModifyTp, symbol);
    s.price = price;
    return ParseResult::accept(std::move(s));
  }
  if (auto phrase = trigger_given(search, rules, text, t)) {
    Signal s = command(Action::kClose, symbol);
    s.trigger = std::move(phrase);
    return ParseResult::accept(std::move(s));
  }
  if (search.first_given(kReMTpfinal, CommandKind::kLevel)) {
    return ParseResult::accept(command(Action::kClose, symbol));
  }
  if (auto m = search.first_given(kReMTplevel, CommandKind::kLevel)) {
    const int level = m->group(1)[0] - '0';
    if (level >= 4) return ParseResult::accept(command(Action::kClose, symbol));
    Signal s = command(Action::kCloseTp, symbol);
    s.level = level;
    s.be = be;
    return ParseResult::accept(std::move(s));
  }
  if (auto m = search.first_given(kReMPartial, CommandKind::kClose)) {
    // The share the close phrase names ("close 30%"), half for "close half", else the first
    // percentage of the message: "up 2.5% today, close 30%" and "close half, we are up 2%"
    // close 30 % and 50 %.
    std::string_view written = m->group(1);
    if (written.empty() && m->group().find("HALF") == std::string_view::npos) {
      if (auto any = first_percentage(t)) written = any->group(1);
    }
    const double pct = written.empty() ? 50.0 : percentage_value(written);
    if (!(pct > 0)) {
      return ParseResult::reject(
          RejectCode::kShareOutOfRange,
          "partial close of " + shown(written) + "% closes nothing - no action");
    }
    if (pct > 100) {
      return ParseResult::reject(
          RejectCode::kShareOutOfRange,
          "partial close of " + shown(written) + "% is more than the whole position - no action");
    }
    Signal s = command(Action::kClosePartial, symbol);
    s.pct = pct;
    s.be = be;
    return ParseResult::accept(std::move(s));
  }
  if (search.first_given(kReMClose, CommandKind::kClose)) {
    return ParseResult::accept(command(Action::kClose, symbol));
  }
  // "+140 pips, SL to entry" reports a result; it asks for nothing.
  if (also_be && !kReMResult.found_in(t))
    return ParseResult::accept(command(Action::kModifyBe, symbol));
  // Commands the message holds back are no command, and nothing more is made of the message.
  if (auto held = search.take_held())
    return ParseResult::reject(RejectCode::kCommandHeldBack, std::move(*held));
  if (be_held) return ParseResult::reject(RejectCode::kCommandHeldBack, *be_held);
  return std::nullopt;
}

}  // namespace qv
