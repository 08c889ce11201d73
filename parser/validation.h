// Signal validation and description: the one-line description of a record, here, and the last
// stage of every trade (validation_internal.h), which cleans the take-profit list, rejects
// prices that contradict each other or a stop loss implausibly far away, applies the
// provider's price offset and builds the record; the reference price and the band around it
// that both this stage and the copy step judge prices by. Pure functions.
#pragma once

#include <string>

#include "parser/signal.h"

namespace qv {

// "BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295  lots 0.04"
std::string describe(const Signal& sig);

// The price a trade is judged by: the middle of its entry range, or its stop loss when it is
// at market (entry 0).
double reference_price(double entry_lo, double entry_hi, double sl);
// Whether `price` can be a price of the instrument whose reference price is `ref`: from half
// to one and a half times it. A number farther away is a percentage, a distance in points, a
// time or a price missing a digit.
bool near_reference(double price, double ref);

}  // namespace qv
