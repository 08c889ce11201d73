// Costs on the path of every copied signal: numbering it (State::mark, which rewrites
// state.json) plus writing its file, with a full store of 5,000 keys; and reading a full
// 90-day history. Files go to a fresh folder under the system's temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bridge/signal_file.h"
#include "copier/state.h"
#include "history/history.h"
#include "parser/testing/signal_samples.h"

namespace {

namespace fs = std::filesystem;
using qv::bench::BenchDir;
using qv::bench::percentile;
using qv::bench::write_full_store;

qv::Signal gold_trade() { return qv::gold_zone_trade(); }

// Arguments: number of signals, whether every write is flushed to the disk (the default).
void BM_MarkAndWriteSignal(benchmark::State& state) {
  const int signals = static_cast<int>(state.range(0));
  const qv::AtomicWriteOptions options{.sync = state.range(1) != 0};
  std::vector<double> ms;
  for (auto _ : state) {
    BenchDir dir;
    write_full_store(dir.path() / "state.json");
    qv::State store(dir.path() / "state.json", options);
    const qv::Signal sig = gold_trade();
    ms.clear();
    ms.reserve(static_cast<size_t>(signals));
    for (int i = 0; i < signals; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::int64_t uid = store.mark(fmt::format("-1001234567890:{}", 100000 + i));
      qv::write_signal(dir.path() / "out", uid, "Gold VIP Signals", -1001234567890, 100000 + i,
                       1765000000, sig, options);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_MarkAndWriteSignal)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"signals", "sync"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_StateLoadFull(benchmark::State& state) {
  BenchDir dir;
  write_full_store(dir.path() / "state.json");
  for (auto _ : state) {
    qv::State store(dir.path() / "state.json");
    benchmark::DoNotOptimize(store.peek_next_uid());
  }
}
BENCHMARK(BM_StateLoadFull)->Unit(benchmark::kMillisecond);

void BM_HistoryRead90Days(benchmark::State& state) {
  BenchDir dir;
  const fs::path path = dir.path() / "history.csv";
  std::string text =
      "date,time,uid,provider,symbol,dir,entry_lo,entry_hi,sl,tp1,tp2,tp3,tp4,lots\r\n";
  qv::Signal sig = gold_trade();
  constexpr int kRowsPerDay = 500;
  for (int day = 0; day < 90; ++day) {
    for (int i = 0; i < kRowsPerDay; ++i) {
      // Dates run through the year; provider names vary and some need quoting.
      qv::LocalDateTime t{2026, 1 + day / 28, 1 + day % 28, i / 60 % 24, i % 60, i % 60, 0};
      sig.uid = day * kRowsPerDay + i + 1;
      const std::string provider =
          i % 7 == 0 ? "Gold, \"VIP\" Signals" : fmt::format("Provider {}", i % 40);
      text += qv::history_row_text(provider, sig, t);
    }
  }
  std::ofstream(path, std::ios::binary) << text;
  size_t rows = 0;
  for (auto _ : state) {
    const auto read = qv::history_read(path);
    rows = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_HistoryRead90Days)->Unit(benchmark::kMillisecond);

}  // namespace
