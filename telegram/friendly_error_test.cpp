// The texts of failures: what the user reads for each kind of error a job can end with.
#include "telegram/friendly_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "telegram/errors.h"

namespace qv {
namespace {

// Each row goes through friendly_error's rethrow, and its catch order decides the result.
// NoConnection is a UserError, so its own sentence comes back. A plain runtime_error reaches the
// std::exception branch and shows its message without the type name. (429, "Too Many Requests:
// retry after 73") and (420, "FLOOD_WAIT_73") both give 73 seconds. (406, ...) gives "" and is
// hidden. "Can't lock file" and "Chat not found" are matched before the code-400 pass-through, or
// those sentences would be shown raw.
TEST(FriendlyError, Table) {
  // One row of the table: a stored failure and the exact text the window must show for it.
  struct Case {
    // Built with make_exception_ptr, so the catch that matches depends on the exception's dynamic
    // type, e.g. NoConnection is caught as UserError.
    std::exception_ptr error;
    // An empty string means the failure is not shown to the user at all.
    std::string want;
  } cases[] = {
      {std::make_exception_ptr(NeedPassword()),
       "This account uses two-step verification.\n"
       "Type your Telegram password in the Password box and click Sign in again."},
      {std::make_exception_ptr(TelegramError(400, "PHONE_CODE_INVALID")),
       "The login code is wrong. Check the code in your Telegram app."},
      {std::make_exception_ptr(TelegramError(400, "PHONE_CODE_EXPIRED")),
       "The login code expired. Click 'Send code' again."},
      {std::make_exception_ptr(TelegramError(400, "PASSWORD_HASH_INVALID")),
       "Wrong two-step verification password."},
      {std::make_exception_ptr(TelegramError(429, "Too Many Requests: retry after 73")),
       "Telegram asks you to wait 73 seconds before trying again."},
      {std::make_exception_ptr(TelegramError(420, "FLOOD_WAIT_73")),
       "Telegram asks you to wait 73 seconds before trying again."},
      {std::make_exception_ptr(TelegramError(400, "API_ID_INVALID")),
       "API ID / API hash are not valid. Copy them again from my.telegram.org."},
      {std::make_exception_ptr(TelegramError(400, "PHONE_NUMBER_INVALID")),
       "Phone number is not valid. Use international format, e.g. +9665XXXXXXXX."},
      {std::make_exception_ptr(TelegramError(400, "USERNAME_NOT_OCCUPIED")),
       "No Telegram chat found with that username."},
      {std::make_exception_ptr(TelegramError(400, "USERNAME_INVALID")),
       "No Telegram chat found with that username."},
      {std::make_exception_ptr(TelegramError(400, "Chat not found")),
       "No Telegram chat found with that username."},
      {std::make_exception_ptr(UserError("Sign in to Telegram first.")),
       "Sign in to Telegram first."},
      {std::make_exception_ptr(std::invalid_argument("API ID must be a whole number.")),
       "API ID must be a whole number."},
      {std::make_exception_ptr(TelegramError(400, "Username is invalid")),
       "No Telegram chat found with that username."},
      {std::make_exception_ptr(TelegramError(
           400, "Valid api_id must be provided. Can be obtained at https://my.telegram.org")),
       "API ID / API hash are not valid. Copy them again from my.telegram.org."},
      {std::make_exception_ptr(TelegramError(
           400, "Valid api_hash must be provided. Can be obtained at https://my.telegram.org")),
       "API ID / API hash are not valid. Copy them again from my.telegram.org."},
      {std::make_exception_ptr(TelegramError(
           400,
           "Can't lock file \"/d/quorvane.session/td.binlog\", because it is already in "
           "use; check that the library isn't used with the same database directory")),
       "Quorvane is already running with this Telegram session."},
      // TDLib's refusals of an argument or a call out of turn are shown as they are.
      {std::make_exception_ptr(TelegramError(400, "Call to checkAuthenticationCode unexpected")),
       "Call to checkAuthenticationCode unexpected"},
      {std::make_exception_ptr(TelegramError(400, "Invalid chat identifier specified")),
       "Invalid chat identifier specified"},
      {std::make_exception_ptr(TelegramError(400, "PHONE_NUMBER_BANNED")),
       "Telegram error: PHONE_NUMBER_BANNED"},
      {std::make_exception_ptr(TelegramError(406, "UPDATE_APP_TO_LOGIN")), ""},
      {std::make_exception_ptr(NoConnection()),
       "No connection to Telegram - check your internet connection and try again."},
      {std::make_exception_ptr(TelegramError(500, "Request aborted")),
       "Telegram error: Request aborted"},
      // Users read the sentence, never the name of a C++ type.
      {std::make_exception_ptr(
           std::runtime_error("Telegram cannot start: tdjson.dll is missing beside the program.")),
       "Telegram cannot start: tdjson.dll is missing beside the program."},
  };
  // EXPECT_EQ does not stop the loop, so every mismatching row is reported in one run. Upper-case
  // codes such as PHONE_NUMBER_BANNED take the "Telegram error: " prefix, while code-400 sentences
  // such as "Invalid chat identifier specified" come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(friendly_error(c.error), c.want);
}

}  // namespace
}  // namespace qv
