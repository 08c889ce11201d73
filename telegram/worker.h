// TelegramWorker: the program's one connection to Telegram. It owns a thread running an Asio
// io_context for the life of the program (its JobRunner, telegram/job_runner.h), the jobs and
// the account with its client (telegram/account.h); the window hands it jobs
// (sign-in, chat lookups, start and stop listening, a manual signal) through `submit` and
// hears back only through the UiQueue. Listening is its Listener's (telegram/listener.h), the
// copy step its SignalCopier's (copier/copier.h); both run on the same thread.
// Thread-safety: `submit` from any thread; everything else on the worker thread (the jobs
// run there through `submit`).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/provider.h"
#include "copier/copier.h"
#include "copier/state.h"
#include "telegram/account.h"
#include "telegram/client.h"
#include "telegram/custom_rules_store.h"
#include "telegram/job.h"
#include "telegram/job_runner.h"
#include "telegram/listener.h"
#include "telegram/ui_queue.h"

namespace qv {

struct WorkerOptions {
  // The wall clock as Unix seconds with the fraction (ages, duplicates, history, rows).
  std::function<double()> clock;  // empty: the system clock
  // The history file trades are appended to; empty: the data folder's history.csv.
  std::filesystem::path history_path;
  // The output folder when `start` is given none; empty: the terminal's Common Files folder.
  std::filesystem::path default_out_dir;
  // Time between two heartbeats while listening.
  std::chrono::milliseconds heartbeat_interval{kHeartbeatSec * 1000};
  // How signal files are written (durable by default).
  AtomicWriteOptions signal_writes{};
  // Uniform 32-bit draws for the copier; empty: seeded from std::random_device.
  std::function<std::uint32_t()> random;
  // The program named as the holder of the output folders it writes to.
  std::string program = std::string(kAppName);
};

class TelegramWorker {
 public:
  // Starts the worker thread. `make_client` is called on the worker thread by `connect`.
  TelegramWorker(UiQueue& q, State& state, CustomRulesStore& rules, ClientFactory make_client,
                 WorkerOptions options = {});
  // Stops the loop and joins its thread; unfinished jobs end as cancelled.
  ~TelegramWorker();
  TelegramWorker(const TelegramWorker&) = delete;
  TelegramWorker& operator=(const TelegramWorker&) = delete;

  using JobFn = JobRunner::JobFn;
  // Schedules `job` on the worker thread and returns at once. When the job ends (value, error
  // or cancellation) and `on_done` is set, a callback item carrying both goes to the queue.
  JobHandle submit(JobFn job, OnDone on_done = {});

  // Jobs. Each fails by throwing; friendly_error (telegram/friendly_error.h) gives the text
  // for the user. Signing in and out is the Account's (telegram/account.h says what each
  // gives back).
  asio::awaitable<JobValue> connect(std::string api_id, std::string api_hash);
  asio::awaitable<JobValue> send_code(std::string api_id, std::string api_hash, std::string phone);
  asio::awaitable<JobValue> sign_in(std::string code, std::string password);
  asio::awaitable<JobValue> log_out();
  asio::awaitable<JobValue> shutdown();
  // The chat list (std::vector<Dialog>).
  asio::awaitable<JobValue> list_dialogs();
  // What the user typed (@username, link or numeric id) to a ResolvedChat.
  asio::awaitable<JobValue> resolve(std::string ref);
  asio::awaitable<JobValue> start(std::vector<Provider> providers, std::string out_dir,
                                  std::int64_t max_age);
  asio::awaitable<JobValue> stop();
  // A signal typed by the user, sent as `provider` through the copy step to
  // output_folder(out_dir), the folder the window shows (and listens to). Logs
  // "[name] MANUAL ..." and queues the live row; the value is SentSignal. Fails with the
  // copy's error.
  asio::awaitable<JobValue> send_manual(Provider provider, Signal sig, std::string out_dir);
  // Ends (with none) when Telegram ends the signed-in session (Account::session_end).
  asio::awaitable<JobValue> session_end();

  // The worker's io_context, for clients and tools that deliver updates on the worker thread.
  asio::io_context& io() { return io_; }

 private:
  void emit(UiItem item);
  void log(std::string text);

  UiQueue& q_;
  State& state_;
  CustomRulesStore& rules_;
  WorkerOptions options_;

  // The client and the sign-in (worker thread only); declared before the listener it refers
  // to, as the client was, so that it goes after it.
  Account account_;

  // Declared before the loop: coroutines the loop destroys when it ends still use them.
  SignalCopier copier_;
  Listener listener_;

  // Declared after the client and the listening state, so that on destruction the loop's
  // suspended coroutines are destroyed while everything they refer to still exists.
  asio::io_context io_;
  // Last: its thread starts once everything the jobs use exists, and it has ended by the time
  // the loop goes.
  JobRunner runner_;
};

}  // namespace qv
