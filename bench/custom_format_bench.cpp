// What custom formats cost a provider: parse_signal over the benchmark corpus without
// formats, with 20 learned formats none of which matches (every message pays for all 20),
// and with 20 hand-edited patterns that backtrack until their match limit stops them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "parser/custom_format.h"
#include "parser/trade_parser.h"

namespace qv {
namespace {

// This name goes into every format's provider field and onto the Provider that run passes to
// parse_signal, so the two always agree.
const char* const kProvider = "Bench VIP";

// Layouts in the words channels use, each with a label the corpus never writes, so the
// pattern runs a good way through a message before it fails.
const char* const kSamples[] = {
    "GOLD BUY\nENTRY 4272\nTP1 4286\nINVALIDATION 4265",
    "XAUUSD SELL\nENTRADA 4301\nSTOP 4312\nOBJETIVO 4290",
    "BUY GOLD @ 4272\nSTOP OUT 4265\nTP1 4286\nTP2 4295",
    "EURUSD BUY\nEINSTIEG 1.0850\nSTOPP 1.0820\nZIEL 1.0900",
    "SELL US30\nENTRY ZONE 39850 39870\nHARD STOP 39950\nTP 39700",
    "GOLD SELL\nPRICE 4301\nCUT LOSS 4312\nTARGET 4290",
    "BUY NAS100\nOPEN 18250\nSL 18200\nSCALP TARGET 18300\nSWING TARGET 18400",
    "SIGNAL 12\nGOLD BUY\nORDER AT 4272\nSL 4265\nTP 4286",
    "GBPJPY LONG\nBUY AREA 191.20\nSTOP LOSS 190.80\nEXIT 191.90",
    "XAUUSD\nORDER BUY LIMIT 4272\nPROTECTION 4265\nPROFIT 4286",
    "GOLD BUY\nENTRY 4272 4270\nSL 4265\nTP1 4286\nTP2 4295\nTP3 4310\nMAX RISK 2",
    "USOIL SELL\nSELL BELOW 78.40\nSTOP ABOVE 78.90\nAIM 77.50",
    "BTCUSD BUY\nENTRY 64000\nSTOP 63000\nTAKE 66000\nLEVERAGE 10",
    "SELL GOLD\nRE ENTRY 4305\nSL 4312\nTP 4290",
    "GOLD BUY\nZONE 4272 4268\nSTOPLOSS 4260\nTARGETS 4280 4290 4300\nTIMEFRAME 15",
    "BUY XAGUSD\nENTRY NOW 31.25\nSL 30.90\nTP 31.80",
    "GER40 SELL\nENTER 18500\nSTOP LEVEL 18560\nFIRST TARGET 18420",
    "GOLD SCALP BUY\nNOW 4272\nSL 4265\nTP 4280\nPIPS 80",
    "AUDCAD SELL\nRANGE 0.9120 0.9130\nSL 0.9160\nBOOK PROFIT 0.9080",
    "GOLD BUY\nBETWEEN 4272 4268\nSTOP 4260\nT1 4280\nT2 4290\nLOT SIZE 1",
};

// Learns one format per sample. fmt_detect labels the sample's numbers, their roles are collected
// in order, and fmt_build turns the sample and roles into a pattern. The formats are then read
// back through custom_rules_from_json, named bench 1 to bench 20.
CustomRules failing_formats() {
  Json formats = Json::array();
  int i = 0;
  for (const char* sample : kSamples) {
    std::vector<NumberRole> roles;
    for (const auto& row : fmt_detect(sample)) roles.push_back(row.role);
    formats.push_back(Json{{"name", "bench " + std::to_string(++i)},
                           {"provider", kProvider},
                           {"symbol", ""},
                           {"sample", sample},
                           {"roles", roles},
                           {"pattern", fmt_build(sample, roles)},
                           {"created", "2025-01-01 12:00"}});
  }
  return custom_rules_from_json(Json{{"formats", formats}});
}

CustomRules pathological_formats() {
  // Four patterns with nested or repeated quantifiers, each able to split the same text in many
  // ways before it fails. The loop below cycles them, so each is used five times among the 20
  // formats.
  const char* const patterns[] = {R"((\w+\s?)+\d$)", R"(([A-Z]+)+!)", R"(([\s\S]*?)*\d{9})",
                                  R"((.*?,){11}P)"};
  Json formats = Json::array();
  for (int i = 0; i < 20; ++i) {
    formats.push_back(Json{{"name", "slow " + std::to_string(i)},
                           {"provider", kProvider},
                           {"roles", Json::array()},
                           {"pattern", patterns[i % 4]}});
  }
  return custom_rules_from_json(Json{{"formats", formats}});
}

Provider bench_provider() {
  Provider p = kDefaultProvider;
  p.name = kProvider;
  return p;
}

// Parses every corpus message once per iteration. A null rules pointer means the provider has no
// custom formats.
void run(benchmark::State& state, const CustomRules* rules) {
  const auto& messages = bench::bench_messages();
  const Provider p = bench_provider();
  for (auto _ : state) {
    for (const std::string& m : messages) benchmark::DoNotOptimize(parse_signal(m, p, rules));
  }
  // kIsIterationInvariantRate multiplies the message count by the iterations and divides by the
  // elapsed time. kInvert turns that rate into time per message.
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(messages.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseWithoutFormats(benchmark::State& state) { run(state, nullptr); }
BENCHMARK(BM_ParseWithoutFormats)->Unit(benchmark::kMillisecond);

void BM_ParseWith20FailingFormats(benchmark::State& state) {
  // Static, so the 20 formats are built and compiled once even when the benchmark is repeated.
  static const CustomRules rules = failing_formats();
  // The figure only means something when no format matches: then each one is tried in full.
  const Provider p = bench_provider();
  // Checked before timing: every format is applied to every corpus message, 20 × 408 calls. A
  // format that fails to compile or matches anything stops the benchmark with an error instead of
  // a figure.
  for (const CustomFormat& f : rules.formats) {
    if (!f.regex) {
      state.SkipWithError(("pattern does not compile: " + f.name).c_str());
      // Returns before the timed loop, so no time is recorded for a skipped run.
      return;
    }
    for (const std::string& m : bench::bench_messages()) {
      if (fmt_apply(f, m, p)) {
        state.SkipWithError((f.name + " matches: " + m).c_str());
        return;
      }
    }
  }
  run(state, &rules);
}
BENCHMARK(BM_ParseWith20FailingFormats)->Unit(benchmark::kMillisecond);

void BM_ParseWith20PathologicalFormats(benchmark::State& state) {
  // Unlike the failing formats, these get no compile or match check before timing.
  static const CustomRules rules = pathological_formats();
  run(state, &rules);
}
BENCHMARK(BM_ParseWith20PathologicalFormats)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
