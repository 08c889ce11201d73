// The history and performance tabs on a full history: 90 days of 500 copied signals a day
// (45,000 rows), each refresh re-reading the file and redrawing its trees while the tab is on
// screen (the paint included). Also reports what the window's memory grows by once the trees
// hold the whole history. Runs under a private Xvfb when no DISPLAY is set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app_paths.h"
#include "app/secret_store.h"
#include "app/testing/fake_environment.h"
#include "bench/bench_files.h"
#include "copier/copier.h"
#include "copier/state.h"
#include "history/csv.h"
#include "history/history.h"
#include "ui/main_window.h"
#include "ui/testing/fake_session.h"
#include "ui/testing/xvfb.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDays = 90;
constexpr int kPerDay = 500;

struct Window {
  Window() {
    fs::create_directories(data);
    env.variables["APPDATA"] = data;
    paths = qv::compute_app_paths(env);
    fs::create_directories(paths.app_dir);
    write_history();
    state = std::make_unique<qv::State>(paths.state_path);
    // "Send now" goes through a real copy step, so that its row reaches the history file. The
    // program copies on the worker's thread; this stand-in copies on the window's, so its
    // writes skip the disk flush that would be counted as the window's time.
    qv::CopierOptions copying;
    copying.history_path = paths.history_path;
    copying.signal_writes.sync = false;
    copier = std::make_unique<qv::SignalCopier>(*state, copying);
    session.copier = copier.get();
    session.default_out_dir = paths.default_common_dir;
    session.clock = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    tk = std::make_unique<qv::tk::Tk>();
    desktop = std::make_unique<qv::TkDesktop>(*tk);
    rss_before = qv::bench::resident_mib();
    app = std::make_unique<qv::MainWindow>(
        *tk, qv::WindowContext{paths, secrets, q, *state, session, *desktop});
    tk->update();
  }
  ~Window() {
    app.reset();
    tk.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  // One more copied signal, dated now.
  void append_one() {
    qv::Signal s;
    s.symbol = "XAUUSD";
    s.side = qv::Side::kBuy;
    s.entry_lo = 4272;
    s.entry_hi = 4277;
    s.sl = 4265;
    s.tps = {4286, 0, 0, 0};
    s.lots = 0.04;
    s.uid = ++extra_uid;
    qv::LocalDateTime t = qv::local_reading(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    t.microsecond = 1;  // no pruning
    qv::history_append(paths.history_path, "Gold Signals Pro", s, t);
  }

  void write_history() {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string text;
    qv::csv_append_row(text, qv::kHistoryFields);
    const char* providers[] = {"Gold Signals Pro", "FX Daily", "Scalper", "Crypto Calls"};
    std::int64_t uid = 0;
    for (int day = kDays - 1; day >= 0; --day) {
      qv::LocalDateTime t = qv::local_reading(now - day * 86400.0);
      for (int i = 0; i < kPerDay; ++i) {
        qv::Signal s;
        s.symbol = "XAUUSD";
        s.side = i % 2 ? qv::Side::kSell : qv::Side::kBuy;
        s.entry_lo = i % 5 ? 4272.5 : 0.0;
        s.entry_hi = i % 5 ? 4277.0 : 0.0;
        s.sl = 4265;
        s.tps = {4286, 4295, i % 3 ? 4310.0 : 0.0, 0};
        s.lots = 0.04;
        s.uid = ++uid;
        t.hour = i * 24 / kPerDay;
        t.minute = i % 60;
        text += qv::history_row_text(providers[i % 4], s, t);
      }
    }
    std::ofstream(paths.history_path, std::ios::binary) << text;
  }

  fs::path data = fs::temp_directory_path() / ("qv-ui-bench-" + std::to_string(getpid()));
  qv::FakeEnvironment env;
  qv::AppPaths paths;
  qv::SecretStore secrets{data / "secret.key"};
  qv::UiQueue q;
  std::unique_ptr<qv::State> state;
  std::unique_ptr<qv::SignalCopier> copier;
  qv::SessionFake session{q};
  std::unique_ptr<qv::tk::Tk> tk;
  std::unique_ptr<qv::TkDesktop> desktop;
  std::unique_ptr<qv::MainWindow> app;
  double rss_before = 0;
  std::int64_t extra_uid = 1'000'000;
};

Window& window() {
  static qv::PrivateDisplay display;
  static Window w;
  return w;
}

const char* const kRanges[] = {"Today", "Last 7 days", "Last 30 days", "Last 90 days (all)"};

void show_history(Window& w, int range) {
  w.tk->call({qv::MainWindow::kNotebook, "select", ".nb.history"});
  w.tk->set_var(qv::vars::kHistRange, kRanges[range]);
  w.app->refresh_history();
  w.tk->update();
}

// The rows the summary line counts in the chosen range.
long rows_in_range(Window& w) { return std::stol(w.tk->get_var(qv::vars::kHistSummary)); }

long rows_drawn(Window& w) {
  return std::stol(w.tk->text({"llength", w.tk->call({".nb.history.allf.tree", "children", ""})}));
}

void report(benchmark::State& st, Window& w, int range) {
  st.SetLabel(kRanges[range]);
  st.counters["rows_shown"] = static_cast<double>(rows_drawn(w));
  st.counters["window_rss_growth_MiB"] = qv::bench::resident_mib() - w.rss_before;
}

// A refresh after a copied signal: one more row in the file each time.
void BM_refresh_history(benchmark::State& st) {
  Window& w = window();
  const int range = static_cast<int>(st.range(0));
  show_history(w, range);
  for (auto _ : st) {
    st.PauseTiming();
    w.append_one();
    st.ResumeTiming();
    w.app->refresh_history();
    w.tk->update();  // the redraw on screen
  }
  report(st, w, range);
}
BENCHMARK(BM_refresh_history)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A change of range (from Today to the range measured). Timed: until the window has painted
// the range's first rows and takes input again. full_ms: until the last row of a long range is
// in, drawn a chunk at a time between the window's events.
void BM_refresh_history_new_range(benchmark::State& st) {
  Window& w = window();
  const int range = static_cast<int>(st.range(0));
  show_history(w, range);
  double full_ms = 0;
  for (auto _ : st) {
    st.PauseTiming();
    w.tk->set_var(qv::vars::kHistRange, kRanges[0]);
    w.app->refresh_history();
    w.tk->update();
    w.tk->set_var(qv::vars::kHistRange, kRanges[range]);
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    w.app->refresh_history();
    w.tk->call({"update", "idletasks"});
    st.PauseTiming();
    while (rows_drawn(w) < rows_in_range(w) && w.tk->do_one_event()) {
    }
    w.tk->update();
    full_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.ResumeTiming();
  }
  report(st, w, range);
  st.counters["full_ms"] = full_ms / static_cast<double>(st.iterations());
}
BENCHMARK(BM_refresh_history_new_range)
    ->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_refresh_profit(benchmark::State& st) {
  Window& w = window();
  w.tk->call({qv::MainWindow::kNotebook, "select", ".nb.profit"});
  w.tk->update();
  for (auto _ : st) {
    st.PauseTiming();
    w.append_one();
    st.ResumeTiming();
    w.app->refresh_profit();
    w.tk->update();
  }
  st.counters["window_rss_growth_MiB"] = qv::bench::resident_mib() - w.rss_before;
}
BENCHMARK(BM_refresh_profit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// "Send now" on the manual tab while the history tab shows all 90 days: the send itself and
// then every event the window handles until both tabs show the new signal. Timed: the whole;
// longest_stall_ms: the longest the window's thread was busy at a stretch (the send's own
// call or one event), which is how long a click could go unanswered.
void BM_manual_send_after_90_day_history(benchmark::State& st) {
  Window& w = window();
  show_history(w, 3);
  while (rows_drawn(w) < rows_in_range(w) && w.tk->do_one_event()) {
  }
  if (w.app->settings().providers.empty()) {
    qv::Provider p;
    p.id = "aaaa0001";
    p.name = "Gold Signals Pro";
    p.chat_id = -1001;
    w.app->settings().providers.push_back(p);
    w.app->settings().output_dir = qv::path_to_utf8(w.data / "bridge");
    w.app->providers().fill();
  }
  double longest = 0;
  double send_ms = 0;
  const auto busy = [&](const std::function<void()>& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    longest = std::max(
        longest,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (auto _ : st) {
    const long before = rows_in_range(w);
    const auto s0 = std::chrono::steady_clock::now();
    busy([&] { w.app->manual().send(); });
    send_ms = std::max(
        send_ms,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
    while (rows_in_range(w) == before || w.app->history_redraw_pending() ||
           rows_drawn(w) < rows_in_range(w)) {
      busy([&] { w.tk->do_one_event(); });
    }
    busy([&] { w.tk->update(); });
  }
  st.counters["longest_stall_ms"] = longest;
  st.counters["send_call_ms"] = send_ms;
}
BENCHMARK(BM_manual_send_after_90_day_history)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
