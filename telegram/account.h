// The Telegram account: the client made from the user's API credentials, and signing in with
// a phone number, a login code and the two-step password. The jobs of the account tab
// (connect, send a code, sign in, log out) and the wait for Telegram ending the session are
// here; the worker runs them on its thread. A client is replaced only when the credentials
// change, and listening is stopped first, through the Listener, whenever the client goes.
// Thread-safety: the worker thread only.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telegram/client.h"
#include "telegram/job.h"
#include "telegram/listener.h"
#include "telegram/ui_queue.h"

namespace qv {

class Account {
 public:
  // `make_client` is called on the worker thread by `connect`.
  Account(asio::io_context& io, UiQueue& q, Listener& listener, ClientFactory make_client);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // Jobs; each fails by throwing. The display name when the session is signed in, else none.
  asio::awaitable<JobValue> connect(std::string api_id, std::string api_hash);
  // The display name when already signed in (no code sent), else none once a code was sent.
  asio::awaitable<JobValue> send_code(std::string api_id, std::string api_hash, std::string phone);
  // The display name; NeedPassword when the account wants its two-step password.
  asio::awaitable<JobValue> sign_in(std::string code, std::string password);
  asio::awaitable<JobValue> log_out();
  // Stops listening and disconnects the client, for the program's end.
  asio::awaitable<JobValue> shutdown();
  // Ends (with none) when Telegram ends the signed-in session from its side; listening has
  // stopped by then. Runs until then, or until the worker goes (cancelled).
  asio::awaitable<JobValue> session_end();

  // The client, or the user's error when there is none yet.
  std::shared_ptr<TelegramClient> require_client();
  // The client; null before the first connect and after logging out.
  const std::shared_ptr<TelegramClient>& client() const { return client_; }
  // For the worker's end: no handlers, no heartbeat, the client released while the loop
  // still exists.
  void teardown();

 private:
  void log(std::string text);
  // Telegram ended the session: listening stops and the session_end jobs finish.
  void on_session_closed();
  // The sign-in is complete: the account's display name, the chats loaded.
  asio::awaitable<JobValue> signed_in(std::shared_ptr<TelegramClient> c);

  asio::io_context& io_;
  UiQueue& q_;
  Listener& listener_;
  ClientFactory make_client_;

  // Jobs hold their own reference while they wait on the client, so log_out or new
  // credentials never pull it from under them.
  std::shared_ptr<TelegramClient> client_;
  std::optional<Credentials> api_;
  std::optional<std::string> phone_;
  bool need_password_ = false;

  // The timers of the session_end jobs waiting.
  std::vector<std::shared_ptr<asio::steady_timer>> session_end_waiters_;
};

}  // namespace qv
