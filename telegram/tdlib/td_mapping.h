// TDLib's JSON as this program writes and reads it, without any I/O: the requests the client
// sends, and what an answer or an update means for the program (a message event, a chat-list
// entry, an error, a step of the sign-in). tdlib_client.cpp is the thin shell that moves these
// to and from libtdjson. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "telegram/client.h"
#include "telegram/errors.h"

namespace qv::td {

using nlohmann::json;

// ---- Requests

struct Parameters {
  std::string database_directory;
  std::string files_directory;
  std::string database_encryption_key;  // base64
  Credentials credentials;
  std::string application_version;
};
json set_tdlib_parameters(const Parameters& p);

// The chat lists the program reads: the main list, then the archive.
enum class ChatList { kMain, kArchive };
inline constexpr ChatList kChatLists[] = {ChatList::kMain, ChatList::kArchive};
json load_chats(ChatList list, int limit);
json get_chats(ChatList list, int limit);

// ---- Answers

// The client an answer or update belongs to ("@client_id"); 0, which no client has, when it
// names none or something that is no client id.
int client_id_of(const json& answer);

bool is_error(const json& answer);
// The refusal an error answer carries. REQUIRES: is_error(answer).
TelegramError error_of(const json& answer);
// setTdlibParameters refused because the database cannot be read with the key given.
bool wrong_database_key(const json& answer);

// The chat ids of a getChats answer.
std::vector<std::int64_t> chat_ids(const json& chats);
// `more` appended to `ids`, leaving out the ids already there.
void append_new(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more);

// A chat-list entry from a chat object. The username is not part of the chat: `username_of`
// names the user or supergroup that carries it.
struct ChatEntry {
  Dialog dialog;
  enum class Owner { kNone, kUser, kSupergroup } owner = Owner::kNone;
  std::int64_t owner_id = 0;
};
ChatEntry chat_entry(const json& chat);
// The first active username of a user or supergroup object; "" when it has none.
std::string first_username(const json& user_or_supergroup);
ResolvedChat resolved_chat(const json& chat);
// "first last" of a user object, trimmed.
std::string display_name(const json& user);

// ---- Sign-in

enum class AuthState {
  kUnknown,
  kWaitParameters,
  kWaitPhoneNumber,
  kWaitPremiumPurchase,
  kWaitEmailAddress,
  kWaitEmailCode,
  kWaitCode,
  kWaitOtherDeviceConfirmation,
  kWaitRegistration,
  kWaitPassword,
  kReady,
  kLoggingOut,
  kClosing,
  kClosed,
};
// The state of an authorizationState object.
AuthState auth_state(const json& state);
// Where the sign-in stands once TDLib has left the state a step was taken in. Throws
// UserError saying what to do for a state this program cannot complete, and for a session
// that is closing.
SignInStep sign_in_step(AuthState state);

// ---- Updates

struct AuthChanged {
  AuthState state;
};
struct ConnectionChanged {
  bool online;
};
struct NewMessage {
  MessageEvent event;
};
// A message was edited: the message is fetched once to see its new text.
struct MessageEdited {
  std::int64_t chat = 0;
  std::int64_t message = 0;  // TDLib's id, as getMessage takes it
};
using Update =
    std::variant<std::monostate, AuthChanged, ConnectionChanged, NewMessage, MessageEdited>;
// What an update means to the program; std::monostate for every update it does not use
// (content changes without an edit, messages still being sent, ...).
Update read_update(const json& update);

// The event of a message object (its text, or a captioned media's caption).
MessageEvent message_event(const json& message, bool edit);

}  // namespace qv::td
