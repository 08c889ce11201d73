// Signal validation and description: the one-line description of a record, here, and the last
// stage of every trade (validation_internal.h), which cleans the take-profit list, rejects
// prices that contradict each other or a stop loss implausibly far away, applies the
// provider's price offset and builds the record. Pure functions.
#pragma once

#include <string>

#include "parser/signal.h"

namespace qv {

// "BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295  lots 0.04"
std::string describe(const Signal& sig);

}  // namespace qv
