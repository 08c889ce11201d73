#include "parser/validation.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "parser/number_format.h"
#include "parser/validation_internal.h"

namespace qv {

using namespace internal;
namespace {

// v rounded to 6 decimals as the decimal text would read back: 1.0850 + 0.0001 gives
// exactly 1.0851, not 1.0851000000000002.
double round6(double v) {
  if (!std::isfinite(v)) return v;
  char buf[400];
  auto res = fmt::format_to_n(buf, sizeof buf, "{:.6f}", v);
  if (res.size >= sizeof buf) return v;  // beyond 1e390: no fraction left to round
  double out = v;
  std::from_chars(buf, buf + res.size, out);
  return out;
}

double shifted(double v, double off) { return v == 0.0 ? 0.0 : round6(v + off); }

}  // namespace

double reference_price(double entry_lo, double entry_hi, double sl) {
  return entry_lo != 0.0 ? (entry_lo + entry_hi) / 2 : sl;
}

bool near_reference(double price, double ref) { return 0.5 * ref <= price && price <= 1.5 * ref; }

ParseResult internal::finish_signal(const Provider& p, Side side, std::string_view symbol,
                                    double lo, double hi, double sl,
                                    const std::vector<double>& tps) {
  // A number too long for a double (hundreds of digits) is no price: an infinite or
  // undefined price would otherwise slip through every comparison below.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(sl)) {
    return ParseResult::reject(RejectCode::kPriceOutOfRange, "price out of range");
  }
  std::vector<double> kept;
  kept.reserve(tps.size());
  for (double v : tps) {
    if (v > 0 && std::isfinite(v)) kept.push_back(v);
  }
  if (kept.empty()) return ParseResult::reject(RejectCode::kNoTakeProfit, "no take profit");

  // Numbers far from the price cannot be prices of this instrument: a percentage, a
  // distance in points, a time, a price missing a digit.
  const double ref_px = reference_price(lo, hi, sl);
  if (ref_px > 0) {
    std::erase_if(kept, [&](double v) { return !near_reference(v, ref_px); });
    if (kept.empty())
      return ParseResult::reject(RejectCode::kNoValidTakeProfit, "no valid take profit");
  }

  const bool buy = side == Side::kBuy;
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (!buy) std::reverse(kept.begin(), kept.end());
  const double tp0 = kept.front();

  if (buy) {
    if (lo != 0.0 && sl >= lo)
      return ParseResult::reject(RejectCode::kLevelsContradict, "BUY with SL not below entry");
    if (lo != 0.0 && tp0 <= hi)
      return ParseResult::reject(RejectCode::kLevelsContradict, "BUY with TP not above entry");
    if (sl >= tp0)
      return ParseResult::reject(RejectCode::kLevelsContradict, "BUY with SL above TP");
  } else {
    if (lo != 0.0 && sl <= hi)
      return ParseResult::reject(RejectCode::kLevelsContradict, "SELL with SL not above entry");
    if (lo != 0.0 && tp0 >= lo)
      return ParseResult::reject(RejectCode::kLevelsContradict, "SELL with TP not below entry");
    if (sl <= tp0)
      return ParseResult::reject(RejectCode::kLevelsContradict, "SELL with SL below TP");
  }

  // A stop loss implausibly far away is most often a typing error in the channel.
  const double max_pct = p.max_sl_pct;
  if (max_pct > 0) {
    const double ref = lo != 0.0 ? (lo + hi) / 2 : tp0;
    const double dist = std::abs(sl - ref) / ref * 100;
    if (lo != 0.0 && dist > max_pct) {
      return ParseResult::reject(
          RejectCode::kStopLossTooFar,
          fmt::format("SL {:.2f}% from entry (limit {}%)", dist, real_text(max_pct)));
    }
    if (lo == 0.0 && dist > 2 * max_pct) {
      return ParseResult::reject(RejectCode::kStopLossTooFar,
                                 fmt::format("SL too far from TP ({:.2f}%)", dist));
    }
  }

  if (kept.size() > 4) kept.resize(4);

  const double off = p.price_offset;
  Signal s;
  s.symbol = std::string(symbol);
  s.side = side;
  s.entry_lo = shifted(lo, off);
  s.entry_hi = shifted(hi, off);
  s.sl = shifted(sl, off);
  for (size_t i = 0; i < kept.size(); ++i) s.tps[i] = shifted(kept[i], off);
  s.lots = p.lots;
  return ParseResult::accept(std::move(s));
}

std::string describe(const Signal& sig) {
  std::string entry;
  if (sig.entry_lo == 0.0) {
    entry = "market";
  } else if (sig.entry_lo == sig.entry_hi) {
    entry = general_text(sig.entry_lo);
  } else {
    entry = general_text(sig.entry_lo) + "-" + general_text(sig.entry_hi);
  }
  std::string tps;
  for (double v : sig.tps) {
    if (v == 0.0) continue;
    if (!tps.empty()) tps += " / ";
    tps += general_text(v);
  }
  return std::string(sig.dir_text()) + " " + sig.symbol + "  entry " + entry + "  SL " +
         general_text(sig.sl) + "  TP " + tps + "  lots " + general_text(sig.lots);
}

}  // namespace qv
