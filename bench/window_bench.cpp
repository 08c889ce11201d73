// The window's GUI thread under load: the acknowledgement scan of a folder holding 1,000
// answers, 2,000 signal rows arriving in one queue drain (with the repaint that follows), and
// opening the window until it is on the screen. Runs under a private Xvfb when no DISPLAY is
// set; resident memory is reported as a counter.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_paths.h"
#include "app/testing/fake_environment.h"
#include "bench/bench_files.h"
#include "ui/main_window.h"
#include "ui/testing/fake_desktop.h"
#include "ui/testing/fake_session.h"
#include "ui/testing/xvfb.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

const PrivateDisplay kDisplay;

struct Window {
  fs::path dir = fs::temp_directory_path() / ("qv-window-bench-" + std::to_string(getpid()));
  FakeEnvironment env;
  AppPaths paths;
  SecretStore secrets{dir / "secret.key"};
  UiQueue q;
  std::unique_ptr<State> state;
  SessionFake session{q};
  DesktopFake desktop;
  std::unique_ptr<tk::Tk> tk;
  std::unique_ptr<MainWindow> app;

  Window() {
    fs::create_directories(dir);
    env.variables["APPDATA"] = dir;
    paths = compute_app_paths(env);
    state = std::make_unique<State>(paths.state_path, AtomicWriteOptions{false});
    tk = std::make_unique<tk::Tk>();
    app = std::make_unique<MainWindow>(*tk,
                                       WindowContext{paths, secrets, q, *state, session, desktop});
    tk->update();
  }
  ~Window() {
    app.reset();
    tk.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path out() const { return utf8_to_path(app->settings().output_dir); }
};

SignalRow gold_row(std::int64_t uid) {
  SignalRow row;
  row.time = "14:05:09";
  row.uid = uid;
  row.provider = "Gold Signals Pro";
  row.sig.symbol = "XAUUSD";
  row.sig.side = qv::Side::kBuy;
  row.sig.entry_lo = 2640;
  row.sig.entry_hi = 2650;
  row.sig.sl = 2630;
  row.sig.tps = {2660, 2670, 2685, 0};
  row.sig.lots = 0.04;
  return row;
}

void BM_AckScan1000Files(benchmark::State& st) {
  Window w;
  fs::create_directories(w.out());
  for (std::int64_t uid = 1; uid <= 1000; ++uid) w.app->live().add_signal_row(gold_row(uid));
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 1; i <= 1000; ++i) {
      std::ofstream(w.out() / ("qvack_" + std::to_string(i) + "_MT5.txt"))
          << "UID=" << i << "\nTERMINAL=MT5\nACCOUNT=5123456\nSTATUS=OK\nDETAIL=ticket " << i
          << "\n";
    }
    st.ResumeTiming();
    w.app->live().poll_acks();
  }
  st.counters["rss_mb"] = qv::bench::resident_mib();
}
BENCHMARK(BM_AckScan1000Files)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Drain2000SignalRows(benchmark::State& st) {
  Window w;
  std::int64_t uid = 0;
  for (auto _ : st) {
    st.PauseTiming();
    w.tk->call(
        {MainWindow::kSignalTree, "delete", w.tk->call({MainWindow::kSignalTree, "children", ""})});
    for (int i = 0; i < 2000; ++i) w.q.put(SignalItem{gold_row(++uid)});
    st.ResumeTiming();
    w.app->poll();
    w.tk->update();  // the repaint the user waits for
  }
  st.counters["rss_mb"] = qv::bench::resident_mib();
}
BENCHMARK(BM_Drain2000SignalRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenWindowUntilShown(benchmark::State& st) {
  for (auto _ : st) {
    Window w;
    while (w.tk->text({"winfo", "ismapped", MainWindow::kNotebook}) != "1") w.tk->update();
    st.PauseTiming();
    st.counters["rss_mb"] = qv::bench::resident_mib();
    // Closing is not part of the figure.
    w.app.reset();
    w.tk.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWindowUntilShown)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qv
