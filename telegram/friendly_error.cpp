// The texts the user sees for a failed job; "" for a failure that is not to be shown.
#include "telegram/friendly_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "app/folder_lock.h"
#include "telegram/chat_ref.h"
#include "telegram/errors.h"

namespace qv {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The wait N of a flood-control refusal: "Too Many Requests: retry after N" or "FLOOD_WAIT_N".
std::optional<long long> flood_wait(std::string_view msg) {
  for (std::string_view head :
       {std::string_view("retry after "), std::string_view("FLOOD_WAIT_")}) {
    size_t at = msg.find(head);
    if (at == std::string_view::npos) continue;
    size_t i = at + head.size(), j = i;
    while (j < msg.size() && msg[j] >= '0' && msg[j] <= '9' && j - i < 12) ++j;
    if (j > i) return std::stoll(std::string(msg.substr(i, j - i)));
  }
  return std::nullopt;
}

// The readable name of an exception's type, without namespaces.
std::string kind_name(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string out = status == 0 && name ? name.get() : mangled;
  if (size_t colon = out.rfind("::"); colon != std::string::npos) out = out.substr(colon + 2);
  return out;
}

// Telegram's error codes: upper-case letters, digits and underscores ("PHONE_NUMBER_BANNED").
bool server_code(std::string_view msg) {
  if (msg.empty()) return false;
  for (char c : msg) {
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::string telegram_text(const TelegramError& e) {
  const std::string msg = e.what();
  // Not for the user's eyes: TDLib's documentation asks for these not to be shown.
  if (e.code() == 406) return "";
  if (contains(msg, "PHONE_CODE_INVALID") || contains(msg, "PHONE_CODE_EMPTY")) {
    return "The login code is wrong. Check the code in your Telegram app.";
  }
  if (contains(msg, "PHONE_CODE_EXPIRED"))
    return "The login code expired. Click 'Send code' again.";
  if (contains(msg, "PASSWORD_HASH_INVALID")) return "Wrong two-step verification password.";
  if (e.code() == 429 || contains(msg, "FLOOD_WAIT_") || contains(msg, "Too Many Requests")) {
    if (auto n = flood_wait(msg)) {
      return "Telegram asks you to wait " + std::to_string(*n) + " seconds before trying again.";
    }
  }
  // TDLib's own refusal of the API id or hash names the field.
  if (contains(msg, "API_ID_INVALID") || contains(msg, "API_ID_PUBLISHED_FLOOD") ||
      contains(msg, "Valid api_id must be provided") ||
      contains(msg, "Valid api_hash must be provided")) {
    return "API ID / API hash are not valid. Copy them again from " + std::string(kTgApiHost) + ".";
  }
  if (contains(msg, "PHONE_NUMBER_INVALID")) {
    return "Phone number is not valid. Use international format, e.g. +9665XXXXXXXX.";
  }
  if (contains(msg, "USERNAME_NOT_OCCUPIED") || contains(msg, "USERNAME_INVALID") ||
      msg == "Chat not found" || msg == "Username is invalid") {
    return "No Telegram chat found with that username.";
  }
  // The session database is held by another running copy of the program.
  if (contains(msg, "Can't lock file"))
    return "Quorvane is already running with this Telegram session.";
  // TDLib's refusals of an argument or of a call in the wrong state are sentences of its own,
  // written to be read; Telegram's are upper-case codes.
  if (e.code() == 400 && !server_code(msg)) return msg;
  return "Telegram error: " + msg;
}

}  // namespace

std::string error_text(const std::exception& e) { return kind_name(e) + ": " + e.what(); }

std::string friendly_error(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const NeedPassword&) {
    return "This account uses two-step verification.\n"
           "Type your Telegram password in the Password box and click Sign in again.";
  } catch (const TelegramError& err) {
    return telegram_text(err);
  } catch (const UserError& err) {
    return err.what();
  } catch (const FolderBusy& err) {
    return err.what();
  } catch (const std::invalid_argument& err) {
    return err.what();
  } catch (const std::exception& err) {
    // The sentence alone: the name of a C++ type means nothing to the user.
    return err.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace qv
