// A scripted Telegram for tests and screenshots: an account (signed in or not, with or
// without a two-step password), a chat list, errors queued for the next call of an operation,
// and updates injected from any thread. `factory()` makes clients of this Telegram for a
// TelegramWorker; the script and the record of what the clients did are thread-safe.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telegram/client.h"

namespace qv {

class FakeTelegram {
 public:
  struct Chat {
    Dialog dialog;  // id, kind, name, username
  };

  FakeTelegram();
  ~FakeTelegram();

  // The script. Defaults: not signed in, login code "12345", no two-step password, account
  // name "Test User", no chats.
  void set_authorized(bool yes);
  void set_login_code(std::string code);
  void set_password(std::optional<std::string> password);
  void set_account_name(std::string name);
  void add_chat(Dialog dialog);
  // Telegram signs the session in as soon as it has the phone number, sending no code.
  void set_no_code_needed(bool yes);
  // The next call of `operation` (the TelegramClient member's name, e.g. "send_code",
  // "check_code", "find_chat", "connect", "open_chats") throws `error` instead; several queue up.
  void fail_next(const std::string& operation, std::exception_ptr error);
  // Every later call of `operation` ("load_dialogs", "find_chat") waits `delay` on the
  // client's io_context before it answers, as Telegram over a slow network does.
  void set_delay(const std::string& operation, std::chrono::milliseconds delay);

  // Delivers an update to the current client's handler on its io_context; from any thread.
  // Dropped when no client exists or no handler is set.
  void inject(MessageEvent ev);
  // Reports the connection as lost (false) or back (true).
  void set_online(bool online);
  // Ends the session from Telegram's side (as when signed out from another device): the
  // account is no longer authorized and the current client's closed handler is called.
  void end_session();

  // What the clients did.
  int clients_created() const;
  std::vector<Credentials> credentials() const;  // of every client created, in order
  std::vector<std::string> codes_sent() const;   // phone numbers a code was sent to
  int code_checks() const;
  int password_checks() const;
  int disconnects() const;
  int log_outs() const;
  std::set<std::int64_t> open_chats() const;
  // Every operation called, by name, in order.
  std::vector<std::string> calls() const;
  bool has_message_handler() const;

  ClientFactory factory();

  // Shared between the script and its clients.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// A settable wall clock for WorkerOptions::clock; thread-safe.
class FakeClock {
 public:
  explicit FakeClock(double start = 1'765'000'000.0) : t_(start) {}
  double now() const { return t_.load(); }
  void set(double v) { t_.store(v); }
  void advance(double sec) { t_.store(t_.load() + sec); }
  std::function<double()> fn() {
    return [this] { return now(); };
  }

 private:
  std::atomic<double> t_;
};

}  // namespace qv
