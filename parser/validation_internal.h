// The last stage of every trade, whoever found its numbers (the built-in parser or a custom
// format). Not for use outside parser/.
#pragma once

#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/signal.h"

namespace qv::internal {

// lo and hi are 0.0 for a market order, else lo <= hi.
// An entry or stop loss that is not a finite number (a price of hundreds of digits) gives
// "price out of range"; such a take profit is dropped like a zero.
ParseResult finish_signal(const Provider& p, Side side, std::string_view symbol, double lo,
                          double hi, double sl, const std::vector<double>& tps);

}  // namespace qv::internal
