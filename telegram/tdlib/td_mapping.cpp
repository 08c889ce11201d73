#include "telegram/tdlib/td_mapping.h"

#include <algorithm>
#include <string_view>

#include "telegram/chat_ref.h"

namespace qv::td {

namespace {

// TDLib's message ids are Telegram's shifted left by 20 bits.
constexpr int kMessageIdShift = 20;

const char* list_type(ChatList list) {
  return list == ChatList::kArchive ? "chatListArchive" : "chatListMain";
}

json chat_list_request(const char* type, ChatList list, int limit) {
  json j = json::object();
  j["@type"] = type;
  j["chat_list"] = {{"@type", list_type(list)}};
  j["limit"] = limit;
  return j;
}

std::string type_of(const json& j) {
  return j.is_object() ? j.value("@type", std::string()) : std::string();
}

std::int64_t int_at(const json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string text_at(const json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The text of a message's content: the text itself, or the caption of captioned media.
std::string text_of(const json& content) {
  if (type_of(content) == "messageText") return text_at(content.value("text", json()), "text");
  if (content.is_object() && content.contains("caption")) {
    return text_at(content["caption"], "text");
  }
  return "";
}

}  // namespace

json set_tdlib_parameters(const Parameters& p) {
  return {{"@type", "setTdlibParameters"},
          {"use_test_dc", false},
          {"database_directory", p.database_directory},
          {"files_directory", p.files_directory},
          {"database_encryption_key", p.database_encryption_key},
          {"use_file_database", false},
          {"use_chat_info_database", true},
          {"use_message_database", true},
          {"use_secret_chats", false},
          {"api_id", p.credentials.api_id},
          {"api_hash", p.credentials.api_hash},
          {"system_language_code", "en"},
          {"device_model", "Desktop"},
          {"system_version", ""},
          {"application_version", p.application_version}};
}

json load_chats(ChatList list, int limit) { return chat_list_request("loadChats", list, limit); }
json get_chats(ChatList list, int limit) { return chat_list_request("getChats", list, limit); }

bool is_error(const json& answer) { return type_of(answer) == "error"; }

TelegramError error_of(const json& answer) {
  return TelegramError(static_cast<int>(int_at(answer, "code")), text_at(answer, "message"));
}

bool wrong_database_key(const json& answer) {
  return is_error(answer) &&
         text_at(answer, "message").find("Wrong database encryption key") != std::string::npos;
}

std::vector<std::int64_t> chat_ids(const json& chats) {
  std::vector<std::int64_t> out;
  if (!chats.is_object()) return out;
  for (const json& id : chats.value("chat_ids", json::array())) {
    if (id.is_number_integer()) out.push_back(id.get<std::int64_t>());
  }
  return out;
}

void append_new(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
  for (std::int64_t id : more) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

ChatEntry chat_entry(const json& chat) {
  ChatEntry e;
  e.dialog.id = int_at(chat, "id");
  e.dialog.name = text_at(chat, "title");
  const json type = chat.is_object() ? chat.value("type", json::object()) : json::object();
  const std::string kind = type_of(type);
  if (kind == "chatTypePrivate" || kind == "chatTypeSecret") {
    e.dialog.kind = "user";
    e.owner = ChatEntry::Owner::kUser;
    e.owner_id = int_at(type, "user_id");
  } else if (kind == "chatTypeSupergroup") {
    e.dialog.kind = type.value("is_channel", false) ? "channel" : "group";
    e.owner = ChatEntry::Owner::kSupergroup;
    e.owner_id = int_at(type, "supergroup_id");
  } else {
    e.dialog.kind = "group";
  }
  return e;
}

std::string first_username(const json& entity) {
  if (!entity.is_object()) return "";
  const json usernames = entity.value("usernames", json());
  if (!usernames.is_object()) return "";
  const json active = usernames.value("active_usernames", json::array());
  return !active.empty() && active.front().is_string() ? active.front().get<std::string>() : "";
}

ResolvedChat resolved_chat(const json& chat) {
  return ResolvedChat{int_at(chat, "id"), text_at(chat, "title")};
}

std::string display_name(const json& user) {
  return std::string(trim_space(text_at(user, "first_name") + " " + text_at(user, "last_name")));
}

AuthState auth_state(const json& state) {
  static const std::pair<std::string_view, AuthState> kStates[] = {
      {"authorizationStateWaitTdlibParameters", AuthState::kWaitParameters},
      {"authorizationStateWaitPhoneNumber", AuthState::kWaitPhoneNumber},
      {"authorizationStateWaitPremiumPurchase", AuthState::kWaitPremiumPurchase},
      {"authorizationStateWaitEmailAddress", AuthState::kWaitEmailAddress},
      {"authorizationStateWaitEmailCode", AuthState::kWaitEmailCode},
      {"authorizationStateWaitCode", AuthState::kWaitCode},
      {"authorizationStateWaitOtherDeviceConfirmation", AuthState::kWaitOtherDeviceConfirmation},
      {"authorizationStateWaitRegistration", AuthState::kWaitRegistration},
      {"authorizationStateWaitPassword", AuthState::kWaitPassword},
      {"authorizationStateReady", AuthState::kReady},
      {"authorizationStateLoggingOut", AuthState::kLoggingOut},
      {"authorizationStateClosing", AuthState::kClosing},
      {"authorizationStateClosed", AuthState::kClosed},
  };
  const std::string type = type_of(state);
  for (const auto& [name, value] : kStates) {
    if (type == name) return value;
  }
  return AuthState::kUnknown;
}

SignInStep sign_in_step(AuthState state) {
  constexpr std::string_view kOfficialApp =
      " Sign in once in the official Telegram app, then click 'Send code' here again.";
  switch (state) {
    case AuthState::kWaitCode:
      return SignInStep::kCode;
    case AuthState::kWaitPassword:
      return SignInStep::kPassword;
    case AuthState::kReady:
      return SignInStep::kDone;
    case AuthState::kWaitEmailAddress:
      throw UserError("Telegram wants an email address for this account before it sends a code." +
                      std::string(kOfficialApp));
    case AuthState::kWaitEmailCode:
      throw UserError(
          "Telegram sent this login code to the account's email address, which this app cannot "
          "take." +
          std::string(kOfficialApp));
    case AuthState::kWaitPremiumPurchase:
      throw UserError("Telegram wants a Telegram Premium purchase before this account signs in." +
                      std::string(kOfficialApp));
    case AuthState::kWaitOtherDeviceConfirmation:
      throw UserError("Telegram wants this sign-in confirmed on another device." +
                      std::string(kOfficialApp));
    case AuthState::kWaitRegistration:
      throw UserError(
          "This phone number has no Telegram account yet. Sign up in the Telegram app first.");
    case AuthState::kWaitPhoneNumber:
      throw UserError("Telegram started the sign-in over. Click 'Send code' again.");
    case AuthState::kLoggingOut:
    case AuthState::kClosing:
    case AuthState::kClosed:
      throw UserError("The Telegram session was closed. Click 'Send code' again.");
    case AuthState::kWaitParameters:
    case AuthState::kUnknown:
      break;
  }
  throw UserError("Telegram is not ready for a sign-in yet. Try again in a moment.");
}

Update read_update(const json& update) {
  const std::string type = type_of(update);
  if (type == "updateAuthorizationState") {
    return AuthChanged{auth_state(update.value("authorization_state", json()))};
  }
  if (type == "updateConnectionState") {
    const std::string state = type_of(update.value("state", json()));
    if (state == "connectionStateReady") return ConnectionChanged{true};
    if (state == "connectionStateConnecting" || state == "connectionStateWaitingForNetwork" ||
        state == "connectionStateConnectingToProxy") {
      return ConnectionChanged{false};
    }
    return std::monostate{};  // updating: connected, catching up
  }
  if (type == "updateNewMessage") {
    const json message = update.value("message", json());
    if (!message.is_object()) return std::monostate{};
    // Our own message still on its way (or failed) comes back later as a sent one.
    if (message.contains("sending_state") && !message["sending_state"].is_null()) {
      return std::monostate{};
    }
    return NewMessage{message_event(message, false)};
  }
  if (type == "updateMessageEdited") {
    return MessageEdited{int_at(update, "chat_id"), int_at(update, "message_id")};
  }
  return std::monostate{};
}

MessageEvent message_event(const json& m, bool edit) {
  MessageEvent ev;
  ev.chat = int_at(m, "chat_id");
  ev.id = int_at(m, "id") >> kMessageIdShift;
  ev.date =
      m.is_object() && m.contains("date") && m["date"].is_number() ? m["date"].get<double>() : 0.0;
  const json sender = m.is_object() ? m.value("sender_id", json::object()) : json::object();
  ev.sender = type_of(sender) == "messageSenderChat" ? int_at(sender, "chat_id")
                                                     : int_at(sender, "user_id");
  ev.text = text_of(m.is_object() ? m.value("content", json::object()) : json::object());
  ev.edit = edit;
  return ev;
}

}  // namespace qv::td
