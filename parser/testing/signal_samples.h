// Sample records for tests and benchmarks: the gold trade every file-format example uses.
#pragma once

#include "parser/signal.h"

namespace qv {

// BUY XAUUSD, entry zone 4272-4277, SL 4265, four take profits, 0.04 lots.
inline Signal gold_zone_trade() {
  Signal s;
  s.symbol = "XAUUSD";
  s.side = Side::kBuy;
  s.entry_lo = 4272.0;
  s.entry_hi = 4277.0;
  s.sl = 4265.0;
  s.tps = {4286.0, 4295.0, 4310.0, 4330.0};
  s.lots = 0.04;
  return s;
}

}  // namespace qv
