// Normalisation speed: the benchmark corpus message by message, 1 MB messages (mixed, plain
// ASCII, fully disguised, one long run of combining marks) and symbol detection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "parser/normalize.h"
#include "parser/symbols.h"

namespace {

// Total byte size of the texts, used to report throughput in bytes per second.
size_t total_bytes(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const std::string& t : texts) n += t.size();
  return n;
}

void BM_NormalizeCorpus(benchmark::State& state) {
  const auto& messages = qv::bench::bench_messages();
  for (auto _ : state) {
    for (const std::string& m : messages) benchmark::DoNotOptimize(qv::normalize(m));
  }
  // Counts every byte and every message each iteration, so the library reports both as rates per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(messages)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
}
BENCHMARK(BM_NormalizeCorpus);

// One message of 1 MB made of the corpus messages (emoji, look-alikes and all).
std::string large_message() {
  std::string text;
  const auto& messages = qv::bench::bench_messages();
  // Appends whole messages, cycling the corpus, until the text reaches 1 MiB (1,048,576 bytes).
  // The last message can push it past that, so the size is at least 1 MiB.
  for (size_t i = 0; text.size() < (1u << 20); ++i) {
    text += messages[i % messages.size()];
    text += '\n';
  }
  return text;
}

void BM_NormalizeLargeMessage(benchmark::State& state) {
  const std::string text = large_message();
  for (auto _ : state) benchmark::DoNotOptimize(qv::normalize(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // One item per iteration, so items per second means 1 MiB messages normalised per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeLargeMessage)->Unit(benchmark::kMillisecond);

void BM_NormalizeLargeAsciiMessage(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) text += "Gold buy now 4272/77\nSL 4260\nTP1 4280\nTP2 4290\n";
  for (auto _ : state) benchmark::DoNotOptimize(qv::normalize(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeLargeAsciiMessage)->Unit(benchmark::kMillisecond);

// Worst cases for the Unicode path: every character disguised, and a 1 MB run of combining
// marks of two classes that canonical ordering has to interleave.
void BM_NormalizeLargeBoldMessage(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) text += "\U0001D401\U0001D414\U0001D418 \U0001D7F0\U0001D7EE\n";
  for (auto _ : state) benchmark::DoNotOptimize(qv::normalize(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeLargeBoldMessage)->Unit(benchmark::kMillisecond);

void BM_NormalizeLargeCombiningRun(benchmark::State& state) {
  std::string text = "BUY";
  while (text.size() < (1u << 20)) text += "\u0301\u0316";
  for (auto _ : state) benchmark::DoNotOptimize(qv::normalize(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeLargeCombiningRun)->Unit(benchmark::kMillisecond);

void BM_DetectSymbolCorpus(benchmark::State& state) {
  std::vector<std::string> normalized;
  // Normalises once before timing, so the loop measures detect_symbol alone on already normalised
  // text.
  for (const std::string& m : qv::bench::bench_messages()) normalized.push_back(qv::normalize(m));
  for (auto _ : state) {
    for (const std::string& t : normalized) benchmark::DoNotOptimize(qv::detect_symbol(t));
  }
  // Bytes are counted on the normalised texts, since those are what detect_symbol reads.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(normalized)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * normalized.size()));
}
BENCHMARK(BM_DetectSymbolCorpus);

}  // namespace
