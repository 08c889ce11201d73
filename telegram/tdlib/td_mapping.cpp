/*
 * Builds TDLib's JSON requests and turns its answers and updates into the program's own values,
 * without any I/O. Every read goes through a few lenient accessors that give 0, "", false or a
 * shared null for a missing member or one of the wrong kind, so malformed JSON yields defaults
 * rather than exceptions. Reading falls into three parts: answers (client id, errors, chat lists
 * and entries), sign-in states, and updates. message_event is shared between read_update, which
 * passes false for edit, and callers.
 */
#include "telegram/tdlib/td_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "app/text.h"

namespace qv::td {

namespace {

// TDLib's message ids are Telegram's shifted left by 20 bits.
constexpr int kMessageIdShift = 20;

// Any list other than kArchive is asked for as the main list.
const char* list_type(ChatList list) {
  return list == ChatList::kArchive ? "chatListArchive" : "chatListMain";
}

// loadChats and getChats take the same shape and differ only in "@type".
json chat_list_request(const char* type, ChatList list, int limit) {
  json j = json::object();
  j["@type"] = type;
  j["chat_list"] = {{"@type", list_type(list)}};
  j["limit"] = limit;
  return j;
}

// The member `key` of an object; null when `j` is no object or has no such member. Answers are
// read through references: a copy of a member would recurse as deep as the member is nested.
const json& member(const json& j, const char* key) {
  // Static, so the returned reference stays valid after the call; member applied to it again gives
  // k_null once more, which lets lookups be chained.
  static const json k_null;
  if (!j.is_object()) return k_null;
  auto it = j.find(key);
  return it != j.end() ? *it : k_null;
}

// The three readers below answer 0, "" or false alike for a non-object, a missing member or a
// member of the wrong kind; a float, for example, reads as 0.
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

bool bool_at(const json& j, const char* key) {
  if (!j.is_object()) return false;
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The class of an object, "" for anything that is not an object of some class.
std::string type_of(const json& j) { return text_at(j, "@type"); }

// The text of a message's content: the text itself, or the caption of captioned media.
std::string text_of(const json& content) {
  // messageText keeps its text in content.text.text, captioned media in content.caption.text;
  // content with neither yields "".
  if (type_of(content) == "messageText") return text_at(member(content, "text"), "text");
  return text_at(member(content, "caption"), "text");
}

}  // namespace

// Only the fields of p vary. The test data centre and secret chats are always off, and files are
// not kept in a database, while chat info and messages are.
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

// Range-checked before narrowing: "@client_id" 3 gives 3, 4294967296 gives 0 instead of wrapping,
// and a missing or non-integer member gives 0.
int client_id_of(const json& answer) {
  const std::int64_t id = int_at(answer, "@client_id");
  return id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max()
             ? static_cast<int>(id)
             : 0;
}

bool is_error(const json& answer) { return type_of(answer) == "error"; }

TelegramError error_of(const json& answer) {
  return TelegramError(static_cast<int>(int_at(answer, "code")), text_at(answer, "message"));
}

// Matched on the wording of the message, so this holds only while TDLib words the refusal this
// way; any other error, or any non-error answer, gives false.
bool wrong_database_key(const json& answer) {
  return is_error(answer) &&
         text_at(answer, "message").find("Wrong database encryption key") != std::string::npos;
}

// A missing or non-array "chat_ids" gives an empty list, and elements that are not integers are
// skipped.
std::vector<std::int64_t> chat_ids(const json& chats) {
  std::vector<std::int64_t> out;
  const json& ids = member(chats, "chat_ids");
  if (!ids.is_array()) return out;
  for (const json& id : ids) {
    if (id.is_number_integer()) out.push_back(id.get<std::int64_t>());
  }
  return out;
}

// Keeps order, and also drops repeats within `more`, since each pushed id is found on the next
// check: {1,2} with {2,3,3} becomes {1,2,3}. The cost grows with the product of the two sizes.
void append_new(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
  for (std::int64_t id : more) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

// A chat with no recognised type, such as a basic group, becomes a group with owner kNone and
// owner_id 0.
ChatEntry chat_entry(const json& chat) {
  ChatEntry e;
  e.dialog.id = int_at(chat, "id");
  e.dialog.name = text_at(chat, "title");
  const json& type = member(chat, "type");
  const std::string kind = type_of(type);
  // A secret chat is owned by the user it is held with, like a private one.
  if (kind == "chatTypePrivate" || kind == "chatTypeSecret") {
    e.dialog.kind = DialogKind::kUser;
    e.owner = ChatEntry::Owner::kUser;
    e.owner_id = int_at(type, "user_id");
  } else if (kind == "chatTypeSupergroup") {
    // A missing "is_channel" reads as false, so the supergroup counts as a group.
    e.dialog.kind = bool_at(type, "is_channel") ? DialogKind::kChannel : DialogKind::kGroup;
    e.owner = ChatEntry::Owner::kSupergroup;
    e.owner_id = int_at(type, "supergroup_id");
  } else {
    e.dialog.kind = DialogKind::kGroup;
  }
  return e;
}

// Only the first element counts: if it is not a string the answer is "", even when later ones are.
std::string first_username(const json& entity) {
  const json& active = member(member(entity, "usernames"), "active_usernames");
  return active.is_array() && !active.empty() && active.front().is_string()
             ? active.front().get<std::string>()
             : "";
}

ResolvedChat resolved_chat(const json& chat) {
  return ResolvedChat{int_at(chat, "id"), text_at(chat, "title")};
}

// A user with only a first name "Ann" gives "Ann " before trimming, hence "Ann"; with neither name
// the result is "".
std::string display_name(const json& user) {
  return std::string(trimmed(text_at(user, "first_name") + " " + text_at(user, "last_name")));
}

// A linear search of the table; an unlisted or missing "@type" gives kUnknown.
AuthState auth_state(const json& state) {
  static const std::pair<std::string_view, AuthState> k_states[] = {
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
  for (const auto& [name, value] : k_states) {
    if (type == name) return value;
  }
  return AuthState::kUnknown;
}

// Only kWaitCode, kWaitPassword and kReady return. The hint to use the official app is added where
// that app can finish the step and this one cannot.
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
  // Reached from kWaitParameters and kUnknown through the break, and by any value outside the
  // listed cases.
  throw UserError("Telegram is not ready for a sign-in yet. Try again in a moment.");
}

// Only four update types produce a value; every other type, a non-object message, and connection
// states other than those listed below give std::monostate.
Update read_update(const json& update) {
  const std::string type = type_of(update);
  if (type == "updateAuthorizationState") {
    return AuthChanged{auth_state(member(update, "authorization_state"))};
  }
  if (type == "updateConnectionState") {
    const std::string state = type_of(member(update, "state"));
    if (state == "connectionStateReady") return ConnectionChanged{true};
    if (state == "connectionStateConnecting" || state == "connectionStateWaitingForNetwork" ||
        state == "connectionStateConnectingToProxy") {
      return ConnectionChanged{false};
    }
    return std::monostate{};  // updating: connected, catching up
  }
  if (type == "updateNewMessage") {
    const json& message = member(update, "message");
    if (!message.is_object()) return std::monostate{};
    // Our own message still on its way (or failed) comes back later as a sent one.
    if (!member(message, "sending_state").is_null()) return std::monostate{};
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
  // Undoes the shift: TDLib's id 5242880 (5 << 20) becomes Telegram's 5.
  ev.id = int_at(m, "id") >> kMessageIdShift;
  // A date beyond the range of whole seconds (TDLib's are 32-bit) stands for no date.
  const json& date = member(m, "date");
  // The bound is 2^63 and the test is strict, so 2^63 itself also leaves ev.date at its default,
  // as does a date that is missing or not a number.
  if (date.is_number() && std::abs(date.get<double>()) < 9223372036854775808.0) {
    ev.date = date.get<double>();
  }
  const json& sender = member(m, "sender_id");
  // A sender of any type other than messageSenderChat, even a missing one, is read as a user,
  // giving 0 when there is no "user_id".
  ev.sender = type_of(sender) == "messageSenderChat" ? int_at(sender, "chat_id")
                                                     : int_at(sender, "user_id");
  ev.text = text_of(member(m, "content"));
  ev.edit = edit;
  return ev;
}

}  // namespace qv::td
