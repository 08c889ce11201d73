// Parser speed: the benchmark corpus message by message on one thread (target: at least
// 100,000 messages a second), the slowest single message of the corpus, and a few worst-case
// messages far larger than any channel post.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "parser/trade_parser.h"

namespace {

const qv::CustomRules& small_rules() {
  static const qv::CustomRules rules = qv::custom_rules_from_json(
      {{"trigger", {"wrap it up", "all done"}}, {"ignore", {"good morning", "weekly recap"}}});
  return rules;
}

void parse_corpus(benchmark::State& state, const qv::CustomRules* rules) {
  const auto& messages = qv::bench::bench_messages();
  size_t accepted = 0;
  for (auto _ : state) {
    for (const std::string& m : messages) {
      auto r = qv::parse_signal(m, qv::kDefaultProvider, rules);
      accepted += r.ok();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
  state.counters["accepted_share"] =
      static_cast<double>(accepted) / static_cast<double>(state.iterations() * messages.size());
}

void BM_ParseCorpus(benchmark::State& state) { parse_corpus(state, nullptr); }
BENCHMARK(BM_ParseCorpus);

void BM_ParseCorpusWithCustomPhrases(benchmark::State& state) {
  parse_corpus(state, &small_rules());
}
BENCHMARK(BM_ParseCorpusWithCustomPhrases);

// Each message timed alone, a few rounds; the counter is the slowest message's best time,
// so a preempted round does not count.
void BM_SlowestCorpusMessage(benchmark::State& state) {
  const auto& messages = qv::bench::bench_messages();
  std::vector<double> best(messages.size(), 1e9);
  for (auto _ : state) {
    for (size_t i = 0; i < messages.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(qv::parse_signal(messages[i], qv::kDefaultProvider, nullptr));
      const std::chrono::duration<double, std::micro> took =
          std::chrono::steady_clock::now() - start;
      best[i] = std::min(best[i], took.count());
    }
  }
  const auto worst = std::max_element(best.begin(), best.end());
  state.counters["slowest_us"] = *worst;
  state.counters["slowest_bytes"] = static_cast<double>(messages[worst - best.begin()].size());
}
BENCHMARK(BM_SlowestCorpusMessage)->Iterations(20)->Unit(benchmark::kMillisecond);

std::string repeat(std::string_view s, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

// Messages of about 1 MB that would make a careless parser quadratic: many direction words
// before a far-away number, long runs of white space after labels, thousands of TP lines,
// thousands of commands that the message negates or asks about.
void BM_ParseWorstCase(benchmark::State& state) {
  static const std::vector<std::string> texts = {
      repeat("BUY ", 1 << 20) + "\nSL 5",
      "BUY GOLD SL 4000 TAKE" + std::string(1 << 20, ' ') + "X",
      "GOLD BUY 4272 SL 4262\n" + repeat("TP1 4280\n", 1 << 20),
      repeat("TP\n", 1 << 20),
      std::string(1 << 20, '7'),
      "CLOSE HALF " + std::string(1 << 20, '5'),
      repeat("DON'T CLOSE ", 1 << 20),
      repeat("CLOSE? ", 1 << 20),
  };
  const std::string& text = texts[static_cast<size_t>(state.range(0))];
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::parse_signal(text, qv::kDefaultProvider, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWorstCase)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
