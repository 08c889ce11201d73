// The listener: the listening half of the Telegram worker. `start` turns the providers into
// the chats to listen to and starts the heartbeat; `stop` undoes that; every update of those
// chats goes through the message pipeline (already seen? which provider? parse) to the
// SignalCopier, and its outcome becomes log lines and live rows on the UI queue.
//
// Starts and stops are requests, and the latest one wins: each waits for the previous one to
// finish, and a start that a later request overtakes while it waits on Telegram gives up at
// its next step. So there is one listening plan, at most one heartbeat task, and a `stop`
// ends it, however the window's clicks and restarts overlap.
//
// Thread-safety: everything runs on the worker thread (Listener is the worker's member).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/constants.h"
#include "app/provider.h"
#include "copier/copier.h"
#include "telegram/client.h"
#include "telegram/custom_rules_store.h"
#include "telegram/job.h"
#include "telegram/pipeline.h"
#include "telegram/ui_queue.h"

namespace qv {

// Looks up what the user typed (@username, link or numeric id) with `client`; the name falls
// back to the typed reference.
asio::awaitable<ResolvedChat> resolve_chat(std::shared_ptr<TelegramClient> client, std::string ref);

struct ListenerOptions {
  // The wall clock as Unix seconds with the fraction; an update's own arrival time overrides it
  // while that update is handled.
  std::function<double()> clock;
  // The output folder when `start` is given none.
  std::filesystem::path default_out_dir;
  // Time between two heartbeats.
  std::chrono::milliseconds heartbeat_interval{kHeartbeatSec * 1000};
};

class Listener {
 public:
  Listener(asio::io_context& io, UiQueue& q, State& state, SignalCopier& copier,
           CustomRulesStore& rules, ListenerOptions options);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Ends the session first, then listens to the enabled, linked providers' chats and writes
  // to output_folder(out_dir). Returns the folder written to, as UTF-8 text; none when a later
  // start or stop overtook this one. Fails with the user's message (not signed in, no enabled
  // providers, a folder that cannot be created).
  asio::awaitable<JobValue> start(std::shared_ptr<TelegramClient> client,
                                  std::vector<Provider> providers, std::string out_dir,
                                  std::int64_t max_age);
  // Ends listening (a no-op when not listening), after any start or stop asked for before.
  asio::awaitable<JobValue> stop(std::shared_ptr<TelegramClient> client);

  // Hands an update of a chat listened to to the pipeline (telegram/pipeline.h); never throws.
  void on_message(const MessageEvent& ev);
  void on_connection(bool online);
  // Telegram ended the session: no handler, no heartbeat, the chats closed with it. Whether
  // it was listening.
  bool session_closed(TelegramClient* client);
  // For the worker's end: no heartbeat, no handler, no waiting request woken any more.
  void teardown(TelegramClient* client);

  bool listening() const { return listening_; }
  // The folder the current (or last) session writes to.
  const std::filesystem::path& out_dir() const { return out_dir_; }
  // The wall clock (an update's arrival time while one is handled).
  double clock_now() const;

 private:
  struct Heartbeat;
  class Turn;

  void log(std::string text);
  asio::awaitable<void> stop_now(std::shared_ptr<TelegramClient> client);
  void stop_heartbeat();
  void beat(const std::filesystem::path& dir);
  asio::awaitable<void> heartbeat(std::shared_ptr<Heartbeat> hb, std::filesystem::path dir);

  asio::io_context& io_;
  UiQueue& q_;
  State& state_;
  SignalCopier& copier_;
  CustomRulesStore& rules_;
  ListenerOptions options_;

  // Requests in the order they came: `issued` tickets so far, `serving` the one whose turn it
  // is; the timers of the requests waiting for their turn, woken when a turn ends.
  std::uint64_t issued_ = 0;
  std::uint64_t serving_ = 0;
  std::vector<asio::steady_timer*> waiting_;
  bool closing_ = false;

  // Chats in the order they first appear in the provider list, each with its providers in
  // list order; `chat_index` finds a chat's entry.
  std::vector<std::pair<std::int64_t, std::vector<ListenProvider>>> by_chat_;
  std::unordered_map<std::int64_t, size_t> chat_index_;
  std::vector<std::int64_t> open_chats_;
  std::filesystem::path out_dir_;
  std::int64_t max_age_ = kDefaultMaxAgeSec;
  std::shared_ptr<Heartbeat> hb_task_;
  bool listening_ = false;
  bool connection_lost_ = false;
  // While an update is handled: the arrival time it carries.
  std::optional<double> event_now_;
};

}  // namespace qv
