/*
 * Reads trades with custom formats. fmt_tokens splits normalised text into numbers, direction
 * words, symbols and plain words, and records the line of each. fmt_apply_normalized runs a
 * format's compiled pattern, hands each capture group to its role and builds the trade through
 * finish_signal. custom_format_hit tries the formats of a rule set in order for one provider and
 * stops at the first that gives any result.
 */
#include "parser/custom_format.h"

#include <algorithm>

#include "parser/custom_format_internal.h"
#include "parser/normalize.h"
#include "parser/patterns.h"
#include "parser/symbols.h"
#include "parser/text_helpers.h"
#include "parser/validation.h"
#include "parser/validation_internal.h"

namespace qv {

using namespace internal;

// Runs on normalised upper-case text, so words only need capitals; "4272/77" yields the two
// numbers 4272 and 77.
constinit const LazyRegex internal::kTok("TOK", [] {
  return std::string(R"(\d+(?:\.\d+)?|[A-Z][A-Z0-9]*)");
});
constinit const LazyRegex internal::kReSlword("RE_SLWORD", [] {
  return std::string(R"(^(SL\d*|S|STOP|STOPLOSS|LOSS|SLL|STP)$)");
});
constinit const LazyRegex internal::kReTpword("RE_TPWORD", [] {
  return std::string(R"(^(TP\d*|T\d|TPS|TARGET\d*|TARGETS|TAKE|PROFIT|TAKEPROFIT|TGT\d*)$)");
});
constinit const LazyRegex internal::kReEnword("RE_ENWORD", [] {
  return std::string(R"(^(ENTRY|ENTER|PRICE|AT|ZONE|OPEN|RANGE|BETWEEN|AREA|LIMIT|NOW)$)");
});

namespace {

// A capture read as a price: digits with an optional decimal part, nothing else. A built
// pattern only ever captures that form; a hand-edited one may not, and such a capture is
// treated as absent rather than guessed at.
std::optional<double> plain_number(std::string_view s) {
  // Only the first dot splits the text: "0.50" passes, while "4.", ".5" and "1.2.3" fail because
  // one side is empty or still holds a dot.
  const size_t dot = s.find('.');
  const auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), is_digit);
  };
  if (dot == s.npos ? !digits(s) : !(digits(s.substr(0, dot)) && digits(s.substr(dot + 1)))) {
    return std::nullopt;
  }
  return to_real(s);
}

ParseResult format_reason(const CustomFormat& fmt, std::string_view why) {
  return ParseResult::reject(RejectCode::kCustomFormat,
                             "custom format '" + fmt.name + "': " + std::string(why));
}

}  // namespace

FmtTokens internal::fmt_tokens(std::string_view text) {
  FmtTokens out;
  out.text = normalize(text);
  const std::string_view t = out.text;
  int line = 0;
  size_t counted = 0;  // line breaks are counted up to here
  // Newlines are counted only between the previous match start and this one, so the text is
  // scanned once instead of from its start for each token.
  kTok.for_each_match(t, [&](const Match& m) {
    line += static_cast<int>(std::count(t.begin() + counted, t.begin() + m.begin(), '\n'));
    counted = m.begin();
    const std::string_view v = m.group();
    FmtKind kind = FmtKind::kWord;
    // The order of the tests decides the kind: a leading digit makes a number before the direction
    // and symbol tests run, and whatever is left is a plain word.
    if (v.front() >= '0' && v.front() <= '9') {
      kind = FmtKind::kNum;
    } else if (kReDir.full_match(v)) {
      kind = FmtKind::kDir;
    } else if (detect_symbol(v).symbol) {
      kind = FmtKind::kSym;
    }
    out.tokens.push_back(FmtToken{kind, std::string(v), line});
  });
  return out;
}

std::optional<ParseResult> internal::fmt_apply_normalized(const CustomFormat& fmt,
                                                          std::string_view t, const Provider& p) {
  if (!fmt.regex) return std::nullopt;
  Match m;
  if (fmt.regex->search_status(t, 0, 0, &m) != SearchStatus::kMatched) return std::nullopt;

  // Group i + 1 belongs to the i-th role that is not ignored.
  std::vector<std::string_view> entries;
  std::vector<double> sls;
  std::vector<double> tps;
  size_t group = 0;
  // An ignored role has no capture group and does not advance the count, while a stored text that
  // is no role (nullopt) still owns a group, which is then skipped. With roles STOP, SL, IGNORE,
  // TP, groups 1, 2 and 3 go to STOP, SL and TP.
  for (const std::optional<NumberRole>& role : fmt.roles) {
    if (role == NumberRole::kIgnore) continue;
    ++group;
    if (!role || !m.has(group)) continue;
    const std::string_view text = m.group(group);
    const std::optional<double> value = plain_number(text);
    if (!value) continue;
    switch (*role) {
      case NumberRole::kEntry:
        // Kept as text so entry_zone can read a short second entry such as "77" against the first.
        entries.push_back(text);
        break;
      case NumberRole::kStopLoss:
        sls.push_back(*value);
        break;
      case NumberRole::kTakeProfit:
        tps.push_back(*value);
        break;
      case NumberRole::kIgnore:
        break;
    }
  }

  // The direction is searched in the whole message, not in a capture. It is checked before the
  // symbol and the stop loss, so a message missing all three reports the direction.
  const auto md = kReDir.search(t);
  if (!md) return format_reason(fmt, "no BUY/SELL in the message");
  const Side side = is_buy_word(md->group(1)) ? Side::kBuy : Side::kSell;

  std::string symbol = detect_symbol(t).symbol.value_or("");
  if (symbol.empty()) symbol = upper_trimmed(fmt.symbol);
  if (symbol.empty()) symbol = upper_trimmed(p.default_symbol);
  if (symbol.empty()) return format_reason(fmt, "no symbol (set one on the format)");

  EntryZone zone;
  if (!entries.empty()) {
    // Only the first two entry captures make the zone; with none, the zone stays default-built,
    // which the tests read as entry 0, a market order.
    zone = entry_zone(entries[0], entries.size() >= 2 ? std::optional(entries[1]) : std::nullopt);
  }

  if (sls.empty()) return format_reason(fmt, "no stop loss role");

  // Only the first stop loss is used; every captured take profit is passed on.
  ParseResult res = finish_signal(p, side, symbol, zone.lo, zone.hi, sls.front(), tps);
  if (!res.sig) return format_reason(fmt, res.reason());
  res.sig->format = fmt.name;
  return res;
}

std::optional<ParseResult> fmt_apply(const CustomFormat& fmt, std::string_view text,
                                     const Provider& p) {
  return fmt_apply_normalized(fmt, normalize(text), p);
}

std::optional<ParseResult> internal::custom_format_hit(const CustomRules* rules, std::string_view t,
                                                       const Provider& p) {
  if (!rules || rules->formats.empty()) return std::nullopt;
  const std::string_view pname = trimmed(p.name);
  for (const CustomFormat& fmt : rules->formats) {
    const std::string_view scope = trimmed(fmt.provider);
    if (!scope.empty() && scope != pname) continue;
    // Any result, whether a trade or a reason, ends the search; only nullopt (no pattern, no
    // match, or the match limit reached) moves on to the next format.
    if (auto res = fmt_apply_normalized(fmt, t, p)) return res;
  }
  return std::nullopt;
}

}  // namespace qv
