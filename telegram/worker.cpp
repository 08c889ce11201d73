// The worker's thread, its job machinery and the sign-in and chat-lookup jobs.
#include "telegram/worker.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <limits>

#include "app/app_paths.h"
#include "app/text.h"
#include "copier/output_folder.h"
#include "telegram/errors.h"

namespace qv {

namespace {

// The API id as an integer; surrounding white space is allowed, anything else is not.
// Telegram's API ids are positive 32-bit numbers: any other is refused as Telegram refuses an
// unknown one.
std::int64_t parse_api_id(std::string_view text) {
  std::string_view t = trimmed(text);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  const bool whole = !t.empty() && end == t.data() + t.size();
  if (!whole || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    throw std::invalid_argument("API ID must be a whole number.");
  }
  if (ec != std::errc() || v <= 0 || v > std::numeric_limits<std::int32_t>::max()) {
    throw TelegramError(400, "API_ID_INVALID");
  }
  return v;
}

WorkerOptions with_defaults(WorkerOptions o) {
  if (o.history_path.empty()) o.history_path = app_paths().HISTORY_PATH;
  if (o.default_out_dir.empty()) o.default_out_dir = app_paths().DEFAULT_COMMON_DIR;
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
    : q(q),
      state(state),
      rules(rules),
      make_client(std::move(make_client)),
      options(with_defaults(std::move(options))),
      copier(state, copier_options(this->options)),
      listener(io_, q, state, copier, rules,
               ListenerOptions{this->options.clock, this->options.default_out_dir,
                               this->options.heartbeat_interval}),
      work_(asio::make_work_guard(io_)) {
  thread_ = std::thread([this] { io_.run(); });
}

TelegramWorker::~TelegramWorker() {
  asio::post(io_, [this] {
    teardown();
    io_.stop();
  });
  thread_.join();
  std::map<Job*, std::pair<JobHandle, OnDone>> unfinished;
  {
    std::lock_guard guard(jobs_lock);
    unfinished.swap(live_jobs);
  }
  for (auto& [raw, entry] : unfinished) {
    entry.first->cancel();
    if (entry.second) q.put(CallbackItem{entry.second, entry.first});
  }
}

JobHandle TelegramWorker::submit(JobFn job, OnDone on_done) {
  auto handle = std::make_shared<Job>();
  {
    std::lock_guard guard(jobs_lock);
    live_jobs.emplace(handle.get(), std::pair{handle, std::move(on_done)});
  }
  asio::co_spawn(io_, std::move(job), [this, handle](std::exception_ptr e, JobValue value) {
    OnDone done;
    {
      std::lock_guard guard(jobs_lock);
      auto it = live_jobs.find(handle.get());
      if (it == live_jobs.end()) return;
      done = std::move(it->second.second);
      live_jobs.erase(it);
    }
    if (e) {
      handle->fail(e);
    } else {
      handle->finish(std::move(value));
    }
    if (done) q.put(CallbackItem{std::move(done), handle});
  });
  return handle;
}

void TelegramWorker::emit(UiItem item) { q.put(std::move(item)); }

void TelegramWorker::log(std::string text) { emit(LogItem{std::move(text)}); }

std::shared_ptr<TelegramClient> TelegramWorker::require_client() {
  if (!client) throw UserError("Not connected to Telegram yet. Open the Telegram account tab.");
  return client;
}

asio::awaitable<JobValue> TelegramWorker::connect(std::string api_id, std::string api_hash) {
  Credentials wanted{parse_api_id(api_id), std::string(trimmed(api_hash))};
  if (!client || !api || *api != wanted) {
    if (client) {
      // A listening session would go quiet with the old client: end it visibly first.
      co_await stop();
      std::shared_ptr<TelegramClient> old = std::move(client);
      api.reset();
      try {
        co_await old->disconnect();
      } catch (const std::exception&) {
        // The old client is dropped either way.
      }
    }
    std::shared_ptr<TelegramClient> fresh = make_client(io_, wanted);
    fresh->set_connection_handler([this](bool online) { listener.on_connection(online); });
    fresh->set_closed_handler([this] { on_session_closed(); });
    fresh->set_notice_handler([this](const std::string& line) { log(line); });
    client = std::move(fresh);
    api = wanted;
  }
  std::shared_ptr<TelegramClient> c = client;
  if (!c->is_connected()) co_await c->connect();
  if (!co_await c->is_authorized()) co_return JobValue{};
  std::string name = co_await c->get_me();
  co_await c->load_dialogs();
  co_return name;
}

asio::awaitable<JobValue> TelegramWorker::send_code(std::string api_id, std::string api_hash,
                                                    std::string phone_number) {
  JobValue name = co_await connect(std::move(api_id), std::move(api_hash));
  if (auto* text = std::get_if<std::string>(&name); text && !text->empty()) co_return name;
  phone = std::string(trimmed(phone_number));
  need_password = false;
  std::shared_ptr<TelegramClient> c = require_client();
  SignInStep step = co_await c->send_code(*phone);
  if (step == SignInStep::kDone) co_return co_await signed_in(c);
  need_password = step == SignInStep::kPassword;
  co_return JobValue{};
}

asio::awaitable<JobValue> TelegramWorker::signed_in(std::shared_ptr<TelegramClient> c) {
  need_password = false;
  std::string name = co_await c->get_me();
  co_await c->load_dialogs();
  co_return name;
}

asio::awaitable<JobValue> TelegramWorker::sign_in(std::string code, std::string password) {
  std::shared_ptr<TelegramClient> c = require_client();
  if (need_password) {
    if (password.empty()) throw NeedPassword();
    co_await c->check_password(password);
  } else {
    if (!phone || phone->empty()) throw UserError("Click 'Send code' first.");
    SignInStep step = co_await c->check_code(std::string(trimmed(code)));
    if (step == SignInStep::kPassword) {
      need_password = true;
      if (password.empty()) throw NeedPassword();
      co_await c->check_password(password);
    }
  }
  co_return co_await signed_in(c);
}

asio::awaitable<JobValue> TelegramWorker::log_out() {
  co_await stop();
  if (!client) co_return JobValue{};
  std::shared_ptr<TelegramClient> c = client;
  co_await c->log_out();
  if (client == c) {
    client.reset();
    api.reset();
  }
  co_return JobValue{};
}

asio::awaitable<JobValue> TelegramWorker::shutdown() {
  co_await stop();
  if (client) {
    std::shared_ptr<TelegramClient> c = client;
    co_await c->disconnect();
  }
  co_return JobValue{};
}

asio::awaitable<JobValue> TelegramWorker::session_end() {
  auto t = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
  session_end_waiters.push_back(t);
  std::error_code ec;
  co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return JobValue{};
}

asio::awaitable<JobValue> TelegramWorker::list_dialogs() {
  std::shared_ptr<TelegramClient> c = require_client();
  co_return co_await c->dialogs();
}

asio::awaitable<JobValue> TelegramWorker::resolve(std::string ref) {
  co_return co_await resolve_chat(require_client(), std::move(ref));
}

asio::awaitable<JobValue> TelegramWorker::start(std::vector<Provider> providers,
                                                std::string out_dir, std::int64_t max_age) {
  co_return co_await listener.start(require_client(), std::move(providers), std::move(out_dir),
                                    max_age);
}

asio::awaitable<JobValue> TelegramWorker::stop() { co_return co_await listener.stop(client); }

asio::awaitable<JobValue> TelegramWorker::send_manual(Provider provider, Signal sig,
                                                      std::string out_dir) {
  // The folder the window shows: a folder changed while listening has the listener restarting
  // into it, so a send made meanwhile must not go to the one being left.
  const std::filesystem::path folder = output_folder(out_dir, options.default_out_dir);
  CopyOutcome out =
      copier.send_manual(provider.name, provider.chat_id, sig, folder, listener.clock_now());
  for (std::string& line : out.notes) log(std::move(line));
  if (out.row) out.row->times.written = listener.clock_now();
  log(std::move(out.line));
  if (out.row) emit(SignalItem{std::move(*out.row)});
  for (std::string& line : out.after) log(std::move(line));
  co_return SentSignal{out.uid};
}

void TelegramWorker::on_session_closed() {
  const bool was_listening = listener.session_closed(client.get());
  phone.reset();
  need_password = false;
  log(was_listening ? "Telegram ended this session (logged out from another device?) - "
                      "stopped listening. Sign in again on the Telegram account tab."
                    : "Telegram ended this session (logged out from another device?). Sign in "
                      "again on the Telegram account tab.");
  for (auto& t : session_end_waiters) t->cancel();
  session_end_waiters.clear();
}

// Leaves the client without handlers and the heartbeat stopped before the loop ends.
void TelegramWorker::teardown() {
  listener.teardown(client.get());
  session_end_waiters.clear();
  if (client) {
    client->set_connection_handler({});
    // Released here, on the worker thread, while the loop still exists (unless a suspended
    // job still holds it; then it goes with that job).
    client.reset();
  }
}

}  // namespace qv
