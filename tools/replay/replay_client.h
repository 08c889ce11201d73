// A Telegram client that plays recorded updates instead of talking to Telegram: always signed
// in, numeric chat references resolve to themselves, usernames to nothing. The updates come
// from JSON lines, one a line:
//   {"chat": peer id, "id": message id, "date": Unix seconds of the post, "sender": peer id,
//    "text": text, "edit": true/false, "now": Unix seconds of arrival (optional)}
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "telegram/client.h"

namespace qv {

// The update of one line; nothing for a line that is blank, not JSON, lacks "chat" or "id", or
// holds a chat, id, sender or date that is no number or one of 2^63 or more in size (a "now"
// like that is left out).
std::optional<MessageEvent> replay_event(const std::string& line);

// Reads the updates of `in`, one a line: `play` gets the update of each line in order,
// `skipped` the number (counted from 1) of each line that is neither blank nor an update.
void read_replay_lines(std::istream& in, const std::function<void(const MessageEvent&)>& play,
                       const std::function<void(long line_no)>& skipped);

class ReplayClient : public TelegramClient {
 public:
  bool is_connected() const override { return connected_; }
  asio::awaitable<void> connect() override;
  asio::awaitable<void> disconnect() override;
  asio::awaitable<bool> is_authorized() override;
  asio::awaitable<std::string> get_me() override;
  asio::awaitable<void> load_dialogs() override;
  asio::awaitable<SignInStep> send_code(std::string phone) override;
  asio::awaitable<SignInStep> check_code(std::string code) override;
  asio::awaitable<void> check_password(std::string password) override;
  asio::awaitable<void> log_out() override;
  asio::awaitable<std::vector<Dialog>> dialogs() override;
  asio::awaitable<ResolvedChat> find_chat(ChatRef ref) override;
  asio::awaitable<void> open_chats(std::vector<std::int64_t> chats) override;
  asio::awaitable<void> close_chats(std::vector<std::int64_t> chats) override;
  void set_message_handler(MessageHandler handler) override { on_message_ = std::move(handler); }
  void set_connection_handler(ConnectionHandler) override {}

  // Hands one update to the message handler. REQUIRES: called on the io_context thread.
  void play(const MessageEvent& ev) {
    if (on_message_) on_message_(ev);
  }

 private:
  bool connected_ = false;
  MessageHandler on_message_;
};

}  // namespace qv
