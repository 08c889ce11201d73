#include "parser/trade_parser.h"

#include <algorithm>
#include <array>

#include "parser/custom_format.h"
#include "parser/custom_format_internal.h"
#include "parser/custom_rules_internal.h"
#include "parser/management.h"
#include "parser/normalize.h"
#include "parser/patterns.h"
#include "parser/symbols.h"
#include "parser/text_helpers.h"
#include "parser/trade_parser_internal.h"
#include "parser/validation.h"
#include "parser/validation_internal.h"

namespace qv {

using namespace internal;
namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

EntryZone zone(const Match& m) { return entry_zone(m.group(1), m.optional_group(2)); }

EntryZone find_entry(std::string_view t_clean) {
  if (auto me = kReEntry.search(t_clean)) return zone(*me);
  auto dl = search_dir_line(t_clean);
  if (!dl) return {};
  const size_t num_start = dl->begin(1);
  // "SL: 4260" standing right before the number makes it the stop loss, not the entry.
  const size_t probe = num_start >= 4 ? num_start - 4 : 0;
  if (kReSl.match_at(t_clean, probe)) return {};
  if (kReLabelWord.found_in(t_clean.substr(dl->begin(), num_start - dl->begin()))) return {};
  return zone(*dl);
}

// The take profits in the order the checks expect them: numbered ones by number, then the
// unnumbered ones as they appear.
std::vector<double> find_take_profits(std::string_view t_clean, bool buy, bool skip_optional) {
  std::array<std::optional<double>, 10> numbered;
  std::vector<double> unnumbered;
  std::vector<std::string_view> raw;
  kReTp.for_each_match(t_clean, [&](const Match& m) {
    const std::string_view tail = m.group(3);
    if (kReTpOpen.match_at(tail, 0)) return;  // an open-ended target
    if (skip_optional && contains(tail, "OPTIONAL")) return;

    raw.clear();
    const std::string_view list = m.group(2);
    size_t pos = 0;
    kRePriceSep.for_each_match(list, [&](const Match& sep) {
      if (sep.begin() > pos) raw.push_back(list.substr(pos, sep.begin() - pos));
      pos = sep.end();
    });
    if (pos < list.size()) raw.push_back(list.substr(pos));

    double single = 0.0;
    size_t count = raw.size();
    if (raw.size() == 2 && !contains(raw[1], ".")) {
      const double expanded = expand(raw[0], raw[1]);
      if (expanded != to_real(raw[1])) {
        // Shorthand such as 4330/50: the target nearer to the entry.
        const double first = to_real(raw[0]);
        single = buy ? std::min(first, expanded) : std::max(first, expanded);
        count = 1;
      }
    }
    if (count == raw.size() && count == 1) single = to_real(raw[0]);

    if (m.has(1) && count == 1) {
      auto& slot = numbered[static_cast<size_t>(m.group(1)[0] - '0')];
      if (!slot) slot = single;  // the first TP with a given number wins
    } else if (count == 1) {
      unnumbered.push_back(single);
    } else {
      for (std::string_view piece : raw) unnumbered.push_back(to_real(piece));
    }
  });

  std::vector<double> tps;
  tps.reserve(numbered.size() + unnumbered.size());
  for (const auto& v : numbered) {
    if (v) tps.push_back(*v);
  }
  tps.insert(tps.end(), unnumbered.begin(), unnumbered.end());
  return tps;
}

}  // namespace

ParseResult parse_signal(std::string_view text, const Provider& provider,
                         const CustomRules* rules) {
  std::vector<std::string> notes;
  ParseResult r = parse_signal_with_notes(text, provider, rules, &notes);
  if (!r.sig && !notes.empty() && r.code != RejectCode::kEmptyMessage &&
      r.code != RejectCode::kCustomIgnoreRule) {
    r.custom_format_note = notes.front();
  }
  return r;
}

ParseResult internal::parse_signal_with_notes(std::string_view text, const Provider& provider,
                                              const CustomRules* rules,
                                              std::vector<std::string>* notes) {
  const Provider& p = provider;
  const std::string t = normalize(text);
  if (is_blank(t)) return ParseResult::reject(RejectCode::kEmptyMessage, "empty message");

  if (auto ig = custom_ignore_hit(rules, t)) {
    return ParseResult::reject(RejectCode::kCustomIgnoreRule,
                               "matched custom ignore rule: '" + *ig + "'");
  }
  for (const std::string& w : split_words(p.ignore_words)) {
    if (contains(t, w))
      return ParseResult::reject(RejectCode::kIgnoredWord, "contains ignored word '" + w + "'");
  }
  for (const std::string& w : split_words(p.require_words)) {
    if (!contains(t, w))
      return ParseResult::reject(RejectCode::kMissingRequiredWord,
                                 "missing required word '" + w + "'");
  }

  if (auto cf = custom_format_hit(rules, t, p)) {
    if (cf->sig) return std::move(*cf);
    if (notes) notes->push_back(cf->reason());
  }

  // From here on only patterns read the text; they read it the same way with long runs of
  // white space shortened, and stay linear then.
  std::string squeezed_buf;
  const std::string_view ts = squeeze_space(t, squeezed_buf);

  // A direction word with a stop-loss or take-profit label is a new trade, whatever else
  // the message says; anything else may be a command for trades already open.
  const auto md = kReDir.search(ts);
  const bool looks_like_entry = md && (kReSl.found_in(ts) || kReTp.found_in(ts));
  if (!looks_like_entry) {
    if (auto cmd = parse_management(text, t, ts, p, rules)) return std::move(*cmd);
  }

  if (!md) return ParseResult::reject(RejectCode::kNoSide, "no BUY/SELL");
  const std::string_view dword = md->group(1);
  const bool buy = is_buy_word(dword);
  const Side side = buy ? Side::kBuy : Side::kSell;

  SymbolHit hit = detect_symbol(ts);
  std::string symbol;
  if (hit.symbol) {
    symbol = std::move(*hit.symbol);
  } else {
    symbol = upper_trimmed(p.default_symbol);
    if (symbol.empty())
      return ParseResult::reject(RejectCode::kNoSymbol, "no symbol and no default symbol set");
  }

  const auto ms = kReSl.search(ts);
  if (!ms) return ParseResult::reject(RejectCode::kNoStopLoss, "no stop loss");
  const double sl = to_real(ms->group(1));

  // Prices are read with the symbol blanked, so the digits of US30 or GER40 are no prices.
  std::string t_clean(ts);
  for (const auto& [b, e] : hit.spans) {
    std::fill(t_clean.begin() + static_cast<std::ptrdiff_t>(std::min(b, t_clean.size())),
              t_clean.begin() + static_cast<std::ptrdiff_t>(std::min(e, t_clean.size())), ' ');
  }

  const EntryZone entry = find_entry(t_clean);
  const std::vector<double> tps = find_take_profits(t_clean, buy, p.skip_optional_tp);
  return finish_signal(p, side, symbol, entry.lo, entry.hi, sl, tps);
}

}  // namespace qv
