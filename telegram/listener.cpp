// The listening half of the worker: start, stop, the heartbeat; each message goes on to the
// pipeline (telegram/pipeline.h).
#include "telegram/listener.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "app/environment.h"
#include "app/text.h"
#include "bridge/clock.h"
#include "bridge/folder_upkeep.h"
#include "copier/output_folder.h"
#include "telegram/chat_ref.h"
#include "telegram/errors.h"
#include "telegram/friendly_error.h"

namespace qv {

struct Listener::Heartbeat {
  explicit Heartbeat(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  bool stopped = false;
};

// A start's or stop's place in the line of requests. The turn ends when the request's
// coroutine ends, however it ends.
class Listener::Turn {
 public:
  explicit Turn(Listener& l) : l_(l), ticket_(l.issued_++) {}
  ~Turn() {
    if (l_.serving_ != ticket_) return;  // never got its turn (the worker is closing)
    ++l_.serving_;
    if (l_.closing_) return;
    for (asio::steady_timer* t : l_.waiting_) t->cancel();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  asio::awaitable<void> wait() {
    while (l_.serving_ != ticket_) {
      asio::steady_timer timer(l_.io_, asio::steady_timer::time_point::max());
      Waiting registered(l_, timer);
      std::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  // Whether a later start or stop was asked for: this one then gives way.
  bool overtaken() const { return ticket_ + 1 != l_.issued_; }

 private:
  // Keeps a waiting request's timer in the listener's list while it waits.
  struct Waiting {
    Waiting(Listener& l, asio::steady_timer& t) : l(l), t(&t) { l.waiting_.push_back(this->t); }
    ~Waiting() { std::erase(l.waiting_, t); }
    Listener& l;
    asio::steady_timer* t;
  };

  Listener& l_;
  const std::uint64_t ticket_;
};

namespace {

// The sender id of a filter written as a number: compared with the sender directly, as a
// user without a private chat cannot be looked up.
std::optional<std::int64_t> numeric_sender(std::string_view filter) {
  ChatRef ref = parse_chat_ref(filter);
  if (auto* id = std::get_if<std::int64_t>(&ref)) return *id;
  return std::nullopt;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

asio::awaitable<ResolvedChat> resolve_chat(std::shared_ptr<TelegramClient> client,
                                           std::string ref) {
  ChatRef target = parse_chat_ref(ref);
  std::string t = std::holds_alternative<std::int64_t>(target)
                      ? std::to_string(std::get<std::int64_t>(target))
                      : std::get<std::string>(target);
  ResolvedChat found = co_await client->find_chat(std::move(target));
  if (found.name.empty()) found.name = t;
  co_return found;
}

Listener::Listener(asio::io_context& io, UiQueue& q, State& state, SignalCopier& copier,
                   CustomRulesStore& rules, ListenerOptions options)
    : io_(io),
      q_(q),
      state_(state),
      copier_(copier),
      rules_(rules),
      options_(std::move(options)),
      out_dir_(this->options_.default_out_dir) {}

void Listener::log(std::string text) { q_.put(LogItem{std::move(text)}); }

double Listener::clock_now() const {
  if (event_now_) return *event_now_;
  return options_.clock ? options_.clock() : unix_now();
}

asio::awaitable<JobValue> Listener::start(std::shared_ptr<TelegramClient> c,
                                          std::vector<Provider> providers, std::string out_folder,
                                          std::int64_t age_limit) {
  Turn turn(*this);
  co_await turn.wait();
  if (!co_await c->is_authorized()) throw UserError("Sign in to Telegram first.");
  if (turn.overtaken()) co_return JobValue{};
  co_await stop_now(c);
  if (turn.overtaken()) co_return JobValue{};
  out_dir_ = output_folder(out_folder, options_.default_out_dir);
  max_age_ = age_limit == 0 ? kDefaultMaxAgeSec : age_limit;
  for (std::string& line : copier_.use_folder(out_dir_)) log(std::move(line));
  co_await c->load_dialogs();
  if (turn.overtaken()) co_return JobValue{};

  std::vector<std::pair<std::int64_t, std::vector<ListenProvider>>> chats;
  std::unordered_map<std::int64_t, size_t> index;
  for (const Provider& p : providers) {
    if (!p.enabled || p.chat_id == 0) continue;
    ListenProvider lp{p, std::nullopt};
    if (!is_blank(p.sender_filter)) {
      std::exception_ptr failure;
      try {
        lp.sender_id = numeric_sender(p.sender_filter);
        if (!lp.sender_id) lp.sender_id = (co_await resolve_chat(c, p.sender_filter)).id;
      } catch (...) {
        failure = std::current_exception();
      }
      if (turn.overtaken()) co_return JobValue{};
      if (failure) {
        log("[" + p.name + "] sender filter not found (" + friendly_error(failure) +
            ") - provider skipped");
        continue;
      }
    }
    auto [at, fresh] = index.try_emplace(p.chat_id, chats.size());
    if (fresh) chats.emplace_back(p.chat_id, std::vector<ListenProvider>{});
    chats[at->second].second.push_back(std::move(lp));
  }
  if (chats.empty())
    throw UserError("No enabled providers. Add one in the 'Signal providers' tab.");

  // A chat that cannot be opened (not in Telegram's list any more, left, or unknown after a
  // new sign-in) costs only its own providers.
  std::vector<std::pair<std::int64_t, std::vector<ListenProvider>>> opened;
  std::unordered_map<std::int64_t, size_t> opened_index;
  std::vector<std::int64_t> ids;
  std::vector<std::string> names;
  for (auto& entry : chats) {
    const std::int64_t chat = entry.first;
    std::vector<ListenProvider>& list = entry.second;
    std::optional<std::string> failure;
    std::vector<std::int64_t> one{chat};
    try {
      co_await c->open_chats(std::move(one));
    } catch (const std::exception& e) {
      // Telegram's own words: "Chat not found" here is no username matter.
      failure = e.what();
    }
    if (failure) {
      for (const ListenProvider& lp : list) {
        log("[" + lp.p.name + "] chat could not be opened (" + *failure + ") - provider skipped");
      }
      continue;
    }
    // Opened: whoever stops next closes it, also when a later request overtakes this one.
    open_chats_.push_back(chat);
    ids.push_back(chat);
    for (const ListenProvider& lp : list) names.push_back(lp.p.name);
    opened_index[chat] = opened.size();
    opened.emplace_back(chat, std::move(list));
    if (turn.overtaken()) co_return JobValue{};
  }
  if (turn.overtaken()) co_return JobValue{};
  if (opened.empty()) throw UserError("No provider chat could be opened. See the log.");

  by_chat_ = std::move(opened);
  chat_index_ = std::move(opened_index);
  c->set_message_handler([this](const MessageEvent& ev) { on_message(ev); });
  hb_task_ = std::make_shared<Heartbeat>(io_);
  beat(out_dir_);
  asio::co_spawn(io_, heartbeat(hb_task_, out_dir_), asio::detached);
  listening_ = true;
  connection_lost_ = false;
  log("Listening to " + std::to_string(by_chat_.size()) + " chat(s): " + join(names, ", "));
  log("Signals go to: " + path_to_utf8(out_dir_));
  co_return path_to_utf8(out_dir_);
}

asio::awaitable<JobValue> Listener::stop(std::shared_ptr<TelegramClient> c) {
  Turn turn(*this);
  co_await turn.wait();
  co_await stop_now(std::move(c));
  co_return JobValue{};
}

asio::awaitable<void> Listener::stop_now(std::shared_ptr<TelegramClient> c) {
  if (c) c->set_message_handler({});
  stop_heartbeat();
  if (listening_) log("Stopped listening.");
  listening_ = false;
  connection_lost_ = false;
  std::vector<std::int64_t> opened = std::move(open_chats_);
  open_chats_.clear();
  if (c && !opened.empty()) {
    try {
      co_await c->close_chats(std::move(opened));
    } catch (const std::exception&) {
      // A chat left open only costs updates nobody handles.
    }
  }
}

bool Listener::session_closed(TelegramClient* c) {
  const bool was_listening = listening_;
  if (c) c->set_message_handler({});
  stop_heartbeat();
  listening_ = false;
  connection_lost_ = false;
  open_chats_.clear();  // closed with the session
  return was_listening;
}

void Listener::teardown(TelegramClient* c) {
  closing_ = true;
  if (c) c->set_message_handler({});
  stop_heartbeat();
  listening_ = false;
}

void Listener::stop_heartbeat() {
  if (!hb_task_) return;
  hb_task_->stopped = true;
  hb_task_->timer.cancel();
  hb_task_.reset();
}

void Listener::beat(const std::filesystem::path& dir) {
  const double now = clock_now();
  write_heartbeat(dir, static_cast<std::int64_t>(now));
  cleanup_bridge_files(dir, now);
}

// The first beat is made by `start` itself, so the heartbeat file is there when it returns.
asio::awaitable<void> Listener::heartbeat(std::shared_ptr<Heartbeat> hb,
                                          std::filesystem::path dir) {
  while (!hb->stopped) {
    hb->timer.expires_after(options_.heartbeat_interval);
    std::error_code ec;
    co_await hb->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (hb->stopped) break;
    beat(dir);
  }
}

void Listener::on_connection(bool online) {
  if (!listening_) return;
  if (!online && !connection_lost_) {
    connection_lost_ = true;
    log("Telegram connection lost - reconnecting...");
  } else if (online && connection_lost_) {
    connection_lost_ = false;
    log("Telegram connection restored.");
  }
}

void Listener::on_message(const MessageEvent& ev) {
  if (!listening_) return;
  const auto at = chat_index_.find(ev.chat);
  if (at == chat_index_.end()) return;
  event_now_ = ev.now;
  handle_message(ev, by_chat_[at->second].second,
                 {q_, state_, copier_, rules_, out_dir_, max_age_, [this] { return clock_now(); }});
  event_now_.reset();
}

}  // namespace qv
