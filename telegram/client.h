// The worker's view of a Telegram user client: requests as awaitables on the worker's
// io_context, and a stream of message and connection updates delivered on that same thread.
// Three implementations: TDLib for the product (telegram/tdlib), a scripted fake for tests
// (telegram/testing/fake_telegram.h) and a replay of recorded updates (tools/replay).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "telegram/job.h"

namespace qv {

// The API credentials a client is created with.
struct Credentials {
  std::int64_t api_id = 0;
  std::string api_hash;

  bool operator==(const Credentials&) const = default;
};

// One new or edited message as the pipeline sees it.
struct MessageEvent {
  std::int64_t chat = 0;    // chat peer id
  std::int64_t id = 0;      // Telegram's own message id
  double date = 0;          // Unix seconds of the original post, |date| < 2^63
  std::int64_t sender = 0;  // user id, or the chat id for a message sent on behalf of a chat
  std::string text;         // the text, or the caption of captioned media; "" when none
  bool edit = false;
  // When set, the wall-clock time (Unix seconds) at which the update arrives: every clock the
  // pipeline reads while handling it reads this instead (repeatable replays). |now| < 2^63:
  // the copier turns both times into whole seconds of a 64-bit number.
  std::optional<double> now;
};

// What `find_chat` looks up: a numeric peer id or a username without "@".
using ChatRef = std::variant<std::int64_t, std::string>;

// Where a sign-in stands after the phone number or the login code was accepted: a login code
// is wanted next, the two-step password is wanted next, or the account is signed in.
enum class SignInStep { kCode, kPassword, kDone };

// Errors are thrown as TelegramError (telegram/errors.h) unless noted otherwise; a request
// Telegram leaves unanswered for too long ends with NoConnection, and a sign-in state this
// program cannot complete with UserError saying what to do. Every member is called on the
// io_context thread only; handlers are called on that thread too.
class TelegramClient {
 public:
  using MessageHandler = std::function<void(const MessageEvent&)>;
  // true when the connection to Telegram is up, false when it was lost.
  using ConnectionHandler = std::function<void(bool online)>;
  // Telegram ended the session (signed out from another device, or the account is gone).
  using ClosedHandler = std::function<void()>;
  // A line for the program's log about something the client did on its own.
  using NoticeHandler = std::function<void(const std::string& line)>;

  virtual ~TelegramClient() = default;

  // Whether `connect` has succeeded and `disconnect` was not called since.
  virtual bool is_connected() const = 0;
  // Opens the session (creating it on first use); does not sign in.
  virtual asio::awaitable<void> connect() = 0;
  virtual asio::awaitable<void> disconnect() = 0;
  // Whether the session holds a valid login.
  virtual asio::awaitable<bool> is_authorized() = 0;
  // The signed-in account's display name: first and last name joined by a space, trimmed.
  virtual asio::awaitable<std::string> get_me() = 0;
  // Loads the whole chat list, archived chats included, into the library's cache.
  virtual asio::awaitable<void> load_dialogs() = 0;
  // Asks Telegram to send a login code to `phone`: kCode once it was sent, kDone when Telegram
  // signed the session in without one.
  virtual asio::awaitable<SignInStep> send_code(std::string phone) = 0;
  // Signs in with the login code: kPassword when the account wants its two-step password next.
  virtual asio::awaitable<SignInStep> check_code(std::string code) = 0;
  virtual asio::awaitable<void> check_password(std::string password) = 0;
  virtual asio::awaitable<void> log_out() = 0;
  // The main chat list in the library's order, then the archived chats not in it.
  virtual asio::awaitable<std::vector<Dialog>> dialogs() = 0;
  // The chat (or user) with that peer id or username: its peer id and display name.
  virtual asio::awaitable<ResolvedChat> find_chat(ChatRef ref) = 0;
  // Asks for every update of these chats (channels and supergroups send all of them only
  // while a chat is open), and gives that up again.
  virtual asio::awaitable<void> open_chats(std::vector<std::int64_t> chats) = 0;
  virtual asio::awaitable<void> close_chats(std::vector<std::int64_t> chats) = 0;

  // Where new and edited messages go; an empty handler drops them.
  virtual void set_message_handler(MessageHandler handler) = 0;
  virtual void set_connection_handler(ConnectionHandler handler) = 0;
  // Clients whose session cannot be ended from outside, and that never act on their own, keep
  // these defaults.
  virtual void set_closed_handler(ClosedHandler) {}
  virtual void set_notice_handler(NoticeHandler) {}
};

// Creates a client for these credentials whose awaitables and handlers run on `io`.
// Creating it does not connect.
using ClientFactory =
    std::function<std::shared_ptr<TelegramClient>(asio::io_context& io, const Credentials&)>;

}  // namespace qv
