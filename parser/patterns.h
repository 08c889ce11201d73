// The patterns of the trade path, compiled once at start-up from their pieces and applied
// to normalised text. Immutable after start-up; safe to share between threads.
#pragma once

#include <optional>
#include <string_view>

#include "parser/regex.h"

namespace qv {

// One number: digits with an optional "." and decimals; no sign, no separators.
inline constexpr std::string_view kNumber = R"(\d+(?:\.\d+)?)";
// kNumber as group 1.
inline constexpr std::string_view kNum = R"((\d+(?:\.\d+)?))";
static_assert(kNum.substr(1, kNum.size() - 2) == kNumber);
// The direction words (pieces, not compiled alone).
inline constexpr std::string_view kReBuyWords =
    R"(BUY|BUYING|LONG|LONGS|GOING\s*LONG|BULLISH|BULL|BUY\s*NOW|BUY\s*LIMIT|BUY\s*STOP)";
inline constexpr std::string_view kReSellWords =
    R"(SELL|SELLING|SHORT|SHORTS|GOING\s*SHORT|BEARISH|BEAR|SELL\s*NOW|SELL\s*LIMIT|SELL\s*STOP)";

// Whether a direction word (kReDir's group 1) buys: it holds BUY, LONG or BULL.
bool is_buy_word(std::string_view word);

// An entry zone: lo <= hi; both 0.0 for a market order.
struct EntryZone {
  double lo = 0.0;
  double hi = 0.0;
};
// The zone of a captured price and the optional second price written after it (4272/77,
// 4301-4305): both prices ordered, the second expanded when it is shorthand.
EntryZone entry_zone(std::string_view first, std::optional<std::string_view> second);

extern const LazyRegex kReDir;      // first direction word; group 1 the word
extern const LazyRegex kReSl;       // stop-loss label and price (group 1)
extern const LazyRegex kReEntry;    // entry label, price (group 1), optional second price (group 2)
extern const LazyRegex kReDirLine;  // first number on a direction word's line (groups 1, 2)
extern const LazyRegex kReTp;       // take-profit label: level (1), price list (2), tail (3)

// The first match of kReDirLine in `t`, found in linear time. The pattern's lazy stretch
// reaches only the first digit after a direction word; on a long digit-free line every
// direction word would scan to the line's end, so words that cannot reach a digit without
// crossing a line break are passed over before the pattern runs.
std::optional<Match> search_dir_line(std::string_view t);

// A stop-loss or take-profit word between a direction word and its number: that number is
// a label's, not an entry.
extern const LazyRegex kReLabelWord;
// A take-profit tail that leaves the target open ("OPEN", "RUNNING", "TRAIL", "FLOAT").
extern const LazyRegex kReTpOpen;
// The separator of a take-profit price list.
extern const LazyRegex kRePriceSep;

}  // namespace qv
