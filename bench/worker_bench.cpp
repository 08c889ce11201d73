// The listening path end to end: from an update entering the worker (scripted client) to its
// signal file renamed into place, through the real pipeline (parse, state store with 5,000
// keys, signal file, history), on the real disk; and the memory of a worker listening to 50
// providers. Files go to a fresh folder under the system's temporary folder.
//
// p50_ms/p99_ms/max_ms end when the kernel reports the signal file's rename; handled_* end when
// the handler is done with the message, its history row (and, about one append in twenty, the
// history's pruning rewrite) included. With sync, every message is followed by a bare durable
// write of a file of the same size on the same disk (write, fsync, rename, folder fsync), timed
// the same way: bare_p50_ms/bare_p99_ms, and p99_vs_bare, the ratio of the two p99s. Measured
// side by side, both see the same disk at the same moments.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "telegram/testing/fake_telegram.h"
#include "telegram/worker.h"

namespace {

namespace fs = std::filesystem;
using qv::bench::BenchDir;
using qv::bench::percentile;
using qv::bench::write_full_store;

// Tells when a signal file is renamed into a folder: the kernel reports the rename itself, so
// the time read on waking is when the file appeared, not when the handler finished.
class RenameWatch {
 public:
  explicit RenameWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0)
      throw std::runtime_error("cannot watch " + folder.string());
  }
  ~RenameWatch() { ::close(fd_); }
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;

  // Blocks until a signal file is renamed into the folder; returns when that was seen.
  std::chrono::steady_clock::time_point next_signal_file() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("watch read failed");
      const auto seen = std::chrono::steady_clock::now();
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->len > 0 && std::string_view(ev->name).starts_with("qvsig_")) return seen;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  int fd_;
};

// The floor: a file of `text` made durable in place the plain way, without any record of it.
void bare_durable_write(const fs::path& folder, int i, const std::string& text) {
  const fs::path temp = folder / fmt::format("bare_{}.tmp", i);
  const fs::path final_path = folder / fmt::format("bare_{}.txt", i);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0)
    throw std::runtime_error("bare write failed");
  if (::rename(temp.c_str(), final_path.c_str()) != 0) throw std::runtime_error("bare rename");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) throw std::runtime_error("bare fsync");
}

// A signed-in worker on the scripted client, listening to `providers` chats.
struct Rig {
  explicit Rig(const fs::path& dir, int providers, bool sync)
      : state(dir / "state.json", qv::AtomicWriteOptions{.sync = sync}),
        rules(dir / "custom_rules.json") {
    tg.set_authorized(true);
    qv::WorkerOptions o;
    o.history_path = dir / "history.csv";
    o.default_out_dir = dir / "out";
    o.signal_writes.sync = sync;
    w = std::make_unique<qv::TelegramWorker>(q, state, rules, tg.factory(), o);
    run([this] { return w->connect("12345", "0123456789abcdef"); });
    std::vector<qv::Provider> list;
    for (int i = 0; i < providers; ++i) {
      qv::Provider p;
      p.id = fmt::format("p{}", i);
      p.name = fmt::format("Provider {}", i);
      p.chat_id = -1001000000000 - i;
      list.push_back(p);
    }
    run([this, list, dir] { return w->start(list, (dir / "out").string(), 0); });
    q.drain();
  }
  void run(qv::TelegramWorker::JobFn job) {
    w->submit(std::move(job))->wait_for(std::chrono::minutes(1));
  }
  // Waits until everything handed to the worker so far has been handled.
  void settle() {
    run([]() -> asio::awaitable<qv::JobValue> {
      qv::JobValue none;
      co_return none;
    });
  }

  qv::UiQueue q;
  qv::State state;
  qv::CustomRulesStore rules;
  qv::FakeTelegram tg;
  std::unique_ptr<qv::TelegramWorker> w;
};

qv::MessageEvent trade(int i, std::int64_t chat) {
  qv::MessageEvent ev;
  ev.chat = chat;
  ev.id = 100000 + i;
  ev.date = static_cast<double>(std::time(nullptr));
  ev.sender = 1;
  // Distinct texts, so the duplicate check lets every one through.
  ev.text = fmt::format("GOLD BUY {}.{:02} SL {}.{:02} TP {}.{:02}", 2650 + i / 100, i % 100,
                        2640 + i / 100, i % 100, 2670 + i / 100, i % 100);
  return ev;
}

// Arguments: number of messages, whether every write is flushed to the disk.
void BM_UpdateToSignalFile(benchmark::State& bench) {
  const int messages = static_cast<int>(bench.range(0));
  const bool sync = bench.range(1) != 0;
  std::vector<double> ms;       // update in -> signal file in place
  std::vector<double> handled;  // update in -> handler done (history row and log included)
  std::vector<double> bare;     // a bare durable write of the same size
  for (auto _ : bench) {
    BenchDir dir;
    write_full_store(dir.path() / "state.json");
    Rig rig(dir.path(), 1, sync);
    RenameWatch watch(dir.path() / "out");
    fs::create_directories(dir.path() / "bare");
    ms.clear();
    handled.clear();
    bare.clear();
    ms.reserve(static_cast<size_t>(messages));
    handled.reserve(static_cast<size_t>(messages));
    const auto since = [](std::chrono::steady_clock::time_point t0) {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
          .count();
    };
    for (int i = 0; i < messages; ++i) {
      qv::MessageEvent ev = trade(i, -1001000000000);
      const auto t0 = std::chrono::steady_clock::now();
      rig.tg.inject(std::move(ev));
      const auto in_place = watch.next_signal_file();
      ms.push_back(std::chrono::duration<double, std::milli>(in_place - t0).count());
      rig.settle();
      handled.push_back(since(t0));
      if (sync) {
        const fs::path written =
            dir.path() / "out" / fmt::format("qvsig_{}.txt", rig.state.peek_next_uid() - 1);
        const std::string text(static_cast<size_t>(fs::file_size(written)), 'x');
        const auto b0 = std::chrono::steady_clock::now();
        bare_durable_write(dir.path() / "bare", i, text);
        bare.push_back(since(b0));
      }
    }
    if (rig.state.peek_next_uid() != 5001 + messages)
      bench.SkipWithError("not every update copied");
  }
  bench.counters["p50_ms"] = percentile(ms, 0.50);
  bench.counters["p99_ms"] = percentile(ms, 0.99);
  bench.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  bench.counters["handled_p50_ms"] = percentile(handled, 0.50);
  bench.counters["handled_p99_ms"] = percentile(handled, 0.99);
  if (!bare.empty()) {
    bench.counters["bare_p50_ms"] = percentile(bare, 0.50);
    bench.counters["bare_p99_ms"] = percentile(bare, 0.99);
    bench.counters["p99_vs_bare"] = percentile(ms, 0.99) / percentile(bare, 0.99);
  }
}
BENCHMARK(BM_UpdateToSignalFile)
    ->Args({3000, 1})
    ->Args({10000, 0})
    ->ArgNames({"messages", "sync"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Memory of the worker listening to 50 providers, after each has copied 20 signals.
void BM_ListeningMemory50Providers(benchmark::State& bench) {
  for (auto _ : bench) {
    BenchDir dir;
    write_full_store(dir.path() / "state.json");
    const double before = qv::bench::resident_mib();
    Rig rig(dir.path(), 50, false);
    for (int i = 0; i < 1000; ++i) rig.tg.inject(trade(i, -1001000000000 - i % 50));
    rig.settle();
    rig.q.drain();
    bench.counters["rss_MB"] = qv::bench::resident_mib();
    bench.counters["worker_MB"] = qv::bench::resident_mib() - before;
  }
}
BENCHMARK(BM_ListeningMemory50Providers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
