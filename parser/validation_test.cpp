/*
 * Checks finish_signal and describe by their visible results. Most trade cases go through one
 * table: each row's levels are passed to finish_signal with the symbol XAUUSD. The outcome is
 * compared with the expected text, which is either the describe line of the accepted record or
 * "REJECT: " with the reason. Separate tests cover the provider's price offset, the lots and
 * symbol copied into the record, and the forms describe writes.
 */
#include "parser/validation.h"

#include <gtest/gtest.h>

#include <limits>

#include "parser/testing/signal_samples.h"
#include "parser/validation_internal.h"

namespace qv {

using namespace internal;
namespace {

// One string for both outcomes, so a single expected column holds accepted records and rejections
// alike.
std::string outcome(const ParseResult& r) {
  return r.sig ? describe(*r.sig) : "REJECT: " + r.reason();
}

// The default provider's stop-loss limit reads back as 3.0% in the rejections below. Worked: entry
// 2000 and SL 1900 give |1900 - 2000| / 2000 * 100 = 5.00%, over it. With entry 0 the distance is
// taken from the first target and the limit doubled, so SL 1860 with TP 2000 gives 7.00% > 6 and
// is refused, while SL 1900 (5%) passes.
TEST(FinishSignal, ChecksAndReasons) {
  Provider no_limit = kDefaultProvider;
  // A limit of 0 turns the distance check off, so the band rows, whose stop losses sit 10% or more
  // away, are judged only by the band and the level ordering.
  no_limit.max_sl_pct = 0;
  Provider half_limit = kDefaultProvider;
  half_limit.max_sl_pct = 2.5;
  // An infinite entry or stop loss must be refused outright, while an infinite target is dropped
  // like a zero and the other targets kept.
  const double inf = std::numeric_limits<double>::infinity();
  // The band rows rely on reference_price: entry 100 gives a band of 50 to 150 with both ends
  // kept, so 150.0001 and 49.9999 fall out; with entry 0 the band centres on the stop loss
  // instead.
  const struct {
    const char* name;
    const Provider& p;
    const char* dir;
    double lo, hi, sl;
    std::vector<double> tps;
    const char* expected;
  } cases[] = {
      {"zeros dropped",
       kDefaultProvider,
       "BUY",
       4272,
       4272,
       4262,
       {0, 4280},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"only zeros", kDefaultProvider, "BUY", 4272, 4272, 4262, {0, 0}, "REJECT: no take profit"},
      {"none at all", kDefaultProvider, "BUY", 0, 0, 4262, {}, "REJECT: no take profit"},
      {"band keeps prices only",
       kDefaultProvider,
       "BUY",
       4272,
       4272,
       4262,
       {4280, 42, 9000},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
      {"upper band bound included",
       no_limit,
       "BUY",
       100,
       100,
       90,
       {150.0001, 150},
       "BUY XAUUSD  entry 100  SL 90  TP 150  lots 0.04"},
      {"lower band bound included",
       no_limit,
       "SELL",
       100,
       100,
       110,
       {49.9999, 50},
       "SELL XAUUSD  entry 100  SL 110  TP 50  lots 0.04"},
      {"market band around the stop loss",
       no_limit,
       "BUY",
       0,
       0,
       100,
       {150.0001, 149},
       "BUY XAUUSD  entry market  SL 100  TP 149  lots 0.04"},
      {"nothing in the band",
       kDefaultProvider,
       "BUY",
       4272,
       4272,
       4262,
       {42, 9000},
       "REJECT: no valid take profit"},
      {"market: duplicates removed, sorted",
       kDefaultProvider,
       "BUY",
       0,
       0,
       4260,
       {4290, 4280, 4280},
       "BUY XAUUSD  entry market  SL 4260  TP 4280 / 4290  lots 0.04"},
      {"sell sorted descending",
       kDefaultProvider,
       "SELL",
       4300,
       4300,
       4310,
       {4250, 4290, 4270},
       "SELL XAUUSD  entry 4300  SL 4310  TP 4290 / 4270 / 4250  lots 0.04"},
      {"six targets: the four nearest",
       kDefaultProvider,
       "BUY",
       4272,
       4272,
       4262,
       {4330, 4280, 4320, 4290, 4310, 4300},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290 / 4300 / 4310  lots 0.04"},
      {"buy sl on entry",
       kDefaultProvider,
       "BUY",
       4272,
       4277,
       4272,
       {4290},
       "REJECT: BUY with SL not below entry"},
      {"buy tp inside zone",
       kDefaultProvider,
       "BUY",
       4272,
       4277,
       4262,
       {4277},
       "REJECT: BUY with TP not above entry"},
      {"market buy sl above tp",
       kDefaultProvider,
       "BUY",
       0,
       0,
       4290,
       {4280},
       "REJECT: BUY with SL above TP"},
      {"sell sl inside zone",
       kDefaultProvider,
       "SELL",
       4301,
       4305,
       4303,
       {4290},
       "REJECT: SELL with SL not above entry"},
      {"sell tp inside zone",
       kDefaultProvider,
       "SELL",
       4301,
       4305,
       4312,
       {4302},
       "REJECT: SELL with TP not below entry"},
      {"market sell sl below tp",
       kDefaultProvider,
       "SELL",
       0,
       0,
       4270,
       {4280},
       "REJECT: SELL with SL below TP"},
      {"distance over the limit",
       kDefaultProvider,
       "BUY",
       2000,
       2000,
       1900,
       {2100},
       "REJECT: SL 5.00% from entry (limit 3.0%)"},
      {"limit written shortest",
       half_limit,
       "BUY",
       2000,
       2000,
       1900,
       {2100},
       "REJECT: SL 5.00% from entry (limit 2.5%)"},
      {"distance not checked",
       no_limit,
       "BUY",
       2000,
       2000,
       1900,
       {2100},
       "BUY XAUUSD  entry 2000  SL 1900  TP 2100  lots 0.04"},
      {"distance from the zone middle",
       kDefaultProvider,
       "SELL",
       1990,
       2010,
       2070,
       {1950},
       "REJECT: SL 3.50% from entry (limit 3.0%)"},
      {"market: limit doubled, 7% too far",
       kDefaultProvider,
       "BUY",
       0,
       0,
       1860,
       {2000},
       "REJECT: SL too far from TP (7.00%)"},
      {"market: 5% accepted",
       kDefaultProvider,
       "BUY",
       0,
       0,
       1900,
       {2000},
       "BUY XAUUSD  entry market  SL 1900  TP 2000  lots 0.04"},
      {"infinite stop loss",
       no_limit,
       "SELL",
       4300,
       4300,
       inf,
       {4290},
       "REJECT: price out of range"},
      {"infinite target dropped",
       kDefaultProvider,
       "BUY",
       4272,
       4272,
       4262,
       {inf, 4280},
       "BUY XAUUSD  entry 4272  SL 4262  TP 4280  lots 0.04"},
  };
  // The case name goes into the failure message so a failing row is named.
  for (const auto& c : cases) {
    EXPECT_EQ(
        outcome(finish_signal(c.p, *side_from_text(c.dir), "XAUUSD", c.lo, c.hi, c.sl, c.tps)),
        c.expected)
        << c.name;
  }
}

// Zero means no price in the record, so the shift must leave a market entry at 0 while every other
// level moves by the offset: 4272 becomes 4272.5.
TEST(FinishSignal, OffsetShiftsNonZeroPricesOnly) {
  Provider p = kDefaultProvider;
  p.price_offset = 0.5;
  auto r = finish_signal(p, Side::kBuy, "XAUUSD", 4272, 4272, 4265, {4290});
  ASSERT_TRUE(r.sig);
  EXPECT_EQ(r.sig->entry_lo, 4272.5);
  EXPECT_EQ(r.sig->entry_hi, 4272.5);
  EXPECT_EQ(r.sig->sl, 4265.5);
  EXPECT_EQ(r.sig->tps, (std::array<double, 4>{4290.5, 0, 0, 0}));

  r = finish_signal(p, Side::kBuy, "XAUUSD", 0, 0, 4265, {4290});
  ASSERT_TRUE(r.sig);
  EXPECT_EQ(r.sig->entry_lo, 0.0);
  EXPECT_EQ(r.sig->entry_hi, 0.0);

  // The checks use the prices before the shift: 4272 - 4262 stays a valid BUY although the
  // offset moves the stop loss above the unshifted entry.
  p.price_offset = 20;
  r = finish_signal(p, Side::kBuy, "XAUUSD", 4272, 4272, 4262, {4290});
  ASSERT_TRUE(r.sig);
  EXPECT_EQ(r.sig->sl, 4282.0);

  // A sell at 1.0850 with SL 1.0900 and TP 1.0800 passes every check; the shifted levels are
  // rounded to six decimals, so the sums compare exactly equal to the written literals.
  p.price_offset = 0.0001;
  r = finish_signal(p, Side::kSell, "EURUSD", 1.0850, 1.0850, 1.0900, {1.0800});
  ASSERT_TRUE(r.sig);
  EXPECT_EQ(r.sig->entry_lo, 1.0851);  // exactly, not 1.0851000000000002
  EXPECT_EQ(r.sig->tps[0], 1.0801);
}

// The record takes its lots from the provider and its symbol as passed; the two sell targets keep
// descending order, with the unused slots 0.
TEST(FinishSignal, RecordCarriesProviderLotsAndSymbol) {
  Provider p = kDefaultProvider;
  p.lots = 0.25;
  auto r = finish_signal(p, Side::kSell, "US30", 42150, 42150, 42250, {42000, 41900});
  ASSERT_TRUE(r.sig);
  EXPECT_FALSE(r.sig->action);
  EXPECT_EQ(r.sig->symbol, "US30");
  EXPECT_EQ(r.sig->side, Side::kSell);
  EXPECT_EQ(r.sig->lots, 0.25);
  EXPECT_EQ(r.sig->tps, (std::array<double, 4>{42000, 41900, 0, 0}));
  EXPECT_EQ(r.code, RejectCode::kNone);
  EXPECT_TRUE(r.reason().empty());
}

// As the expected texts show, prices print with six significant digits (104250.25 as 104250,
// 1234567 as 1.23457e+06). Zero targets are skipped, an entry of 0 reads market, and a command
// record with no targets shows nothing after TP.
TEST(Describe, Forms) {
  const Signal zone = gold_zone_trade();
  EXPECT_EQ(describe(zone),
            "BUY XAUUSD  entry 4272-4277  SL 4265  TP 4286 / 4295 / 4310 / 4330  lots 0.04");

  Signal big = zone;
  big.entry_lo = big.entry_hi = 104250.25;
  big.sl = 1.0905;
  big.tps = {1234567, 0, 0.00001, 0};
  EXPECT_EQ(describe(big),
            "BUY XAUUSD  entry 104250  SL 1.0905  TP 1.23457e+06 / 1e-05  lots 0.04");

  Signal market = zone;
  market.entry_lo = market.entry_hi = 0;
  EXPECT_EQ(describe(market),
            "BUY XAUUSD  entry market  SL 4265  TP 4286 / 4295 / 4310 / 4330  lots 0.04");

  Signal command;
  command.action = Action::kClose;
  command.symbol = "*";
  EXPECT_EQ(describe(command), "CLOSE *  entry market  SL 0  TP   lots 0");
}

}  // namespace
}  // namespace qv
