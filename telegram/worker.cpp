// The worker's jobs: chat lookups, start and stop, a manual signal; the sign-in jobs are its
// Account's (telegram/account.h).
#include "telegram/worker.h"

#include "app/app_paths.h"
#include "copier/output_folder.h"

namespace qv {

namespace {

WorkerOptions with_defaults(WorkerOptions o) {
  if (o.history_path.empty()) o.history_path = app_paths().history_path;
  if (o.default_out_dir.empty()) o.default_out_dir = app_paths().default_common_dir;
  return o;
}

CopierOptions copier_options(const WorkerOptions& o) {
  CopierOptions c;
  c.history_path = o.history_path;
  c.signal_writes = o.signal_writes;
  c.random = o.random;
  c.program = o.program;
  return c;
}

}  // namespace

TelegramWorker::TelegramWorker(UiQueue& q, State& state, CustomRulesStore& rules,
                               ClientFactory make_client, WorkerOptions options)
    : q_(q),
      state_(state),
      rules_(rules),
      options_(with_defaults(std::move(options))),
      account_(io_, q, listener_, std::move(make_client)),
      copier_(state, copier_options(this->options_)),
      listener_(io_, q, state, copier_, rules,
                ListenerOptions{this->options_.clock, this->options_.default_out_dir,
                                this->options_.heartbeat_interval}),
      runner_(io_, q) {}

TelegramWorker::~TelegramWorker() {
  runner_.end([this] { account_.teardown(); });
}

JobHandle TelegramWorker::submit(JobFn job, OnDone on_done) {
  return runner_.submit(std::move(job), std::move(on_done));
}

void TelegramWorker::emit(UiItem item) { q_.put(std::move(item)); }

void TelegramWorker::log(std::string text) { emit(LogItem{std::move(text)}); }

asio::awaitable<JobValue> TelegramWorker::connect(std::string api_id, std::string api_hash) {
  return account_.connect(std::move(api_id), std::move(api_hash));
}

asio::awaitable<JobValue> TelegramWorker::send_code(std::string api_id, std::string api_hash,
                                                    std::string phone) {
  return account_.send_code(std::move(api_id), std::move(api_hash), std::move(phone));
}

asio::awaitable<JobValue> TelegramWorker::sign_in(std::string code, std::string password) {
  return account_.sign_in(std::move(code), std::move(password));
}

asio::awaitable<JobValue> TelegramWorker::log_out() { return account_.log_out(); }

asio::awaitable<JobValue> TelegramWorker::shutdown() { return account_.shutdown(); }

asio::awaitable<JobValue> TelegramWorker::session_end() { return account_.session_end(); }

asio::awaitable<JobValue> TelegramWorker::list_dialogs() {
  std::shared_ptr<TelegramClient> c = account_.require_client();
  co_return co_await c->dialogs();
}

asio::awaitable<JobValue> TelegramWorker::resolve(std::string ref) {
  co_return co_await resolve_chat(account_.require_client(), std::move(ref));
}

asio::awaitable<JobValue> TelegramWorker::start(std::vector<Provider> providers,
                                                std::string out_dir, std::int64_t max_age) {
  co_return co_await listener_.start(account_.require_client(), std::move(providers),
                                     std::move(out_dir), max_age);
}

asio::awaitable<JobValue> TelegramWorker::stop() {
  co_return co_await listener_.stop(account_.client());
}

asio::awaitable<JobValue> TelegramWorker::send_manual(Provider provider, Signal sig,
                                                      std::string out_dir) {
  // The folder the window shows: a folder changed while listening has the listener restarting
  // into it, so a send made meanwhile must not go to the one being left.
  const std::filesystem::path folder = output_folder(out_dir, options_.default_out_dir);
  CopyOutcome out =
      copier_.send_manual(provider.name, provider.chat_id, sig, folder, listener_.clock_now());
  for (std::string& line : out.notes) log(std::move(line));
  if (out.row) out.row->times.written = listener_.clock_now();
  log(std::move(out.line));
  if (out.row) emit(SignalItem{std::move(*out.row)});
  for (std::string& line : out.after) log(std::move(line));
  co_return SentSignal{out.uid};
}

}  // namespace qv
