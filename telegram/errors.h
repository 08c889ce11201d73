// The error kinds of the Telegram side: a refusal from Telegram itself (code and message as
// the library reports them), a message of the program's own meant for the user as it stands,
// and the missing two-step password. friendly_error (friendly_error.h) turns any of them into the
// text the window shows.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// An error answer of the Telegram library: its numeric code and its message, e.g.
// (400, "PHONE_CODE_INVALID") or (429, "Too Many Requests: retry after 73").
class TelegramError : public std::runtime_error {
 public:
  TelegramError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A failure whose message is written for the user and is shown unchanged.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Telegram did not answer in time: offline, or the network is down.
class NoConnection : public UserError {
 public:
  NoConnection()
      : UserError("No connection to Telegram - check your internet connection and try again.") {}
};

// The account has a two-step password and none was given.
class NeedPassword : public std::exception {
 public:
  const char* what() const noexcept override { return "NeedPassword"; }
};

}  // namespace qv
