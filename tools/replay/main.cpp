// qv-replay: the real worker and message pipeline fed with recorded updates instead of
// Telegram. Reads the providers and settings from a data folder, listens as the window's start
// button would, plays every update of the input (JSON lines, see replay_client.h), prints every
// log line the window would show, in order, and writes real signal files, state and history.
// With qv-ea-sim on the same output folder this is the whole product without Telegram.
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "app/environment.h"
#include "app/folder_lock.h"
#include "app/settings.h"
#include "copier/data_folder_check.h"
#include "telegram/friendly_error.h"
#include "telegram/worker.h"
#include "tools/replay/replay_client.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: qv-replay --data FOLDER --out FOLDER [--no-flush] [UPDATES]\n"
    "  --data FOLDER   data folder: config.json (providers, age limit), state.json,\n"
    "                  custom_rules.json and history.csv\n"
    "  --out FOLDER    output folder for signal files and the heartbeat\n"
    "  --no-flush      do not wait for the disk after each write (a killed run loses\n"
    "                  nothing by that; a power cut would)\n"
    "  UPDATES         JSON lines, one update a line (default: standard input):\n"
    "                  {\"chat\": -100123, \"id\": 42, \"date\": 1765000000, \"sender\": 0,\n"
    "                   \"text\": \"...\", \"edit\": false, \"now\": 1765000003}\n";

// Prints what the worker queued so far: log lines as they are; nothing else concerns a replay.
void print_queue(qv::UiQueue& q) {
  for (qv::UiItem& item : q.drain()) {
    if (auto* l = std::get_if<qv::LogItem>(&item)) std::cout << l->text << '\n';
  }
  std::cout.flush();
}

// Runs a job to its end, printing the log lines meanwhile; the job's error, if any.
std::exception_ptr run(qv::TelegramWorker& w, qv::UiQueue& q, qv::TelegramWorker::JobFn job) {
  qv::JobHandle h = w.submit(std::move(job));
  while (!h->wait_for(std::chrono::milliseconds(50))) print_queue(q);
  print_queue(q);
  return h->error();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data, out, input;
  bool flush = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-flush") {
      flush = false;
    } else if ((a == "--data" || a == "--out") && i + 1 < argc) {
      (a == "--data" ? data : out) = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (data.empty() || out.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  std::ifstream file;
  if (!input.empty()) {
    file.open(input, std::ios::binary);
    if (!file) {
      std::cerr << "qv-replay: cannot read " << input.string() << '\n';
      return 2;
    }
  }
  std::istream& in = input.empty() ? std::cin : file;

  // One writer per data folder: never beside the program, or another replay, on the same one.
  qv::FolderLock data_lock;
  try {
    data_lock = qv::FolderLock::acquire(data, qv::kDataLockFile,
                                        {"qv-replay", qv::current_process_id(), 0});
  } catch (const qv::FolderBusy& busy) {
    std::cerr << "qv-replay: the data folder " << qv::path_to_utf8(data) << " is in use by "
              << qv::holder_description(busy.holder())
              << "; only one program may write there at a time\n";
    return 1;
  } catch (const std::system_error& e) {
    std::cerr << "qv-replay: " << e.what() << '\n';
    return 1;
  }
  qv::remove_stale_temp_files({data / "config.json", data / "state.json", data / "history.csv",
                               data / "custom_rules.json"});

  qv::AppPaths paths;
  paths.app_dir = data;
  paths.config_path = data / "config.json";
  paths.default_common_dir = out;
  // The API hash is not needed here; a key that does not exist reveals nothing.
  qv::SecretStore no_secrets(data / ".qv-replay-no-key");
  qv::Settings settings =
      qv::load_settings(paths.config_path, qv::default_config(paths), no_secrets);

  qv::UiQueue q;
  qv::State state(data / "state.json", qv::AtomicWriteOptions{.sync = flush});
  const qv::DataFolderReport report = qv::check_data_folder(state, data / "history.csv");
  for (const std::string& line : report.warnings) std::cout << line << '\n';
  for (const std::string& line : report.notes) std::cout << line << '\n';
  qv::CustomRulesStore rules(data / "custom_rules.json");
  auto client = std::make_shared<qv::ReplayClient>();
  qv::WorkerOptions options;
  options.history_path = data / "history.csv";
  options.default_out_dir = out;
  options.signal_writes.sync = flush;
  options.program = "qv-replay";
  qv::TelegramWorker w(
      q, state, rules, [client](asio::io_context&, const qv::Credentials&) { return client; },
      options);

  auto fail = [](std::exception_ptr e) {
    std::cerr << "qv-replay: " << qv::friendly_error(e) << '\n';
    return 1;
  };
  if (auto e = run(w, q, [&] { return w.connect("1", "replay"); })) return fail(e);
  std::vector<qv::Provider> providers = settings.providers;
  if (auto e = run(
          w, q, [&] { return w.start(providers, qv::path_to_utf8(out), settings.max_age_sec); })) {
    return fail(e);
  }

  qv::read_replay_lines(
      in,
      [&](const qv::MessageEvent& ev) {
        run(w, q, [&client, ev]() -> asio::awaitable<qv::JobValue> {
          client->play(ev);
          qv::JobValue none;
          co_return none;
        });
      },
      [](long line_no) {
        std::cerr << "qv-replay: line " << line_no << " is not an update - skipped\n";
      });
  if (auto e = run(w, q, [&] { return w.stop(); })) return fail(e);
  return 0;
}
