// The last stage of every trade, whoever found its numbers: cleans the take-profit list,
// rejects prices that contradict each other or a stop loss implausibly far away, applies the
// provider's price offset and builds the record. Also the one-line description of a record.
// Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/signal.h"

namespace qv {

// `direction` is "BUY" or "SELL"; lo and hi are 0.0 for a market order, else lo <= hi.
// An entry or stop loss that is not a finite number (a price of hundreds of digits) gives
// "price out of range"; such a take profit is dropped like a zero.
ParseResult _finish_signal(const Provider& p, std::string_view direction, std::string_view symbol,
                           double lo, double hi, double sl, const std::vector<double>& tps);

// "BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295  lots 0.04"
std::string describe(const Signal& sig);

}  // namespace qv
