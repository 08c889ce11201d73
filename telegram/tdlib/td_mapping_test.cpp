// TDLib's JSON read and written without TDLib: answers and updates as TDLib sends them (the
// shapes of td_api.tl), and the requests checked field by field against the same definitions,
// since TDLib takes a misnamed field silently as its default.
#include "telegram/tdlib/td_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <variant>

namespace qv::td {
namespace {

using ::testing::ElementsAre;

// Wraps json::parse so the cases below can pass raw string literals; a literal that is not valid
// JSON throws and fails the test that holds it.
json parse(const char* text) { return json::parse(text); }

// Folds sign_in_step into one string per outcome so a table can hold the expected result. The
// three steps become short words, and a thrown UserError becomes its message, the text a user
// would see.
std::string sign_in_outcome(AuthState s) {
  try {
    switch (sign_in_step(s)) {
      case SignInStep::kCode:
        return "code";
      case SignInStep::kPassword:
        return "password";
      case SignInStep::kDone:
        return "done";
    }
  } catch (const UserError& e) {
    // The message is returned unchanged, so each case compares the full user-facing sentence.
    return e.what();
  }
  // Reached only if sign_in_step returns something other than the three listed steps; "?" then
  // matches no expected text.
  return "?";
}

// Each case wraps one authorization state in an updateAuthorizationState, as TDLib delivers it.
// The case checks the state that is read and what a sign-in step answers in that state. An unknown
// "@type" must read as kUnknown and be answered like the wait for parameters.
TEST(TdMapping, EveryAuthorizationStateIsReadAndAnswered) {
  // The leading space lets this hint be appended directly after the sentence that names the step
  // Telegram wants.
  const std::string official =
      " Sign in once in the official Telegram app, then click 'Send code' here again.";
  const std::string closed = "The Telegram session was closed. Click 'Send code' again.";
  // update is the inner state object, state the AuthState it must read as, and after_step the
  // expected sign_in_outcome text.
  struct Case {
    const char* update;
    AuthState state;
    std::string after_step;
  } cases[] = {
      {R"({"@type":"authorizationStateWaitTdlibParameters"})", AuthState::kWaitParameters,
       "Telegram is not ready for a sign-in yet. Try again in a moment."},
      {R"({"@type":"authorizationStateWaitPhoneNumber"})", AuthState::kWaitPhoneNumber,
       "Telegram started the sign-in over. Click 'Send code' again."},
      {R"({"@type":"authorizationStateWaitPremiumPurchase","store_product_id":"p",
           "premium_day_count":30,"support_email_address":"","support_email_subject":""})",
       AuthState::kWaitPremiumPurchase,
       "Telegram wants a Telegram Premium purchase before this account signs in." + official},
      {R"({"@type":"authorizationStateWaitEmailAddress","allow_apple_id":false,
           "allow_google_id":false})",
       AuthState::kWaitEmailAddress,
       "Telegram wants an email address for this account before it sends a code." + official},
      {R"({"@type":"authorizationStateWaitEmailCode","allow_apple_id":false,
           "allow_google_id":false,"code_info":{"@type":"emailAddressAuthenticationCodeInfo",
           "email_address_pattern":"a***@example.com","length":6}})",
       AuthState::kWaitEmailCode,
       "Telegram sent this login code to the account's email address, which this app cannot "
       "take." +
           official},
      {R"({"@type":"authorizationStateWaitCode","code_info":{"@type":"authenticationCodeInfo",
           "phone_number":"+15550001","type":{"@type":"authenticationCodeTypeTelegramMessage",
           "length":5},"timeout":0}})",
       AuthState::kWaitCode, "code"},
      {R"({"@type":"authorizationStateWaitOtherDeviceConfirmation","link":"tg://login?token=x"})",
       AuthState::kWaitOtherDeviceConfirmation,
       "Telegram wants this sign-in confirmed on another device." + official},
      {R"({"@type":"authorizationStateWaitRegistration","terms_of_service":
           {"@type":"termsOfService","text":{"@type":"formattedText","text":"","entities":[]},
           "min_user_age":0,"show_popup":false}})",
       AuthState::kWaitRegistration,
       "This phone number has no Telegram account yet. Sign up in the Telegram app first."},
      {R"({"@type":"authorizationStateWaitPassword","password_hint":"","has_recovery_email_address":
           false,"has_passport_data":false,"recovery_email_address_pattern":""})",
       AuthState::kWaitPassword, "password"},
      {R"({"@type":"authorizationStateReady"})", AuthState::kReady, "done"},
      {R"({"@type":"authorizationStateLoggingOut"})", AuthState::kLoggingOut, closed},
      {R"({"@type":"authorizationStateClosing"})", AuthState::kClosing, closed},
      {R"({"@type":"authorizationStateClosed"})", AuthState::kClosed, closed},
      {R"({"@type":"authorizationStateSomethingNew"})", AuthState::kUnknown,
       "Telegram is not ready for a sign-in yet. Try again in a moment."},
  };
  for (const Case& c : cases) {
    // The update is built as a json object so the parsed state can be set as a member rather than
    // spliced into text.
    json update = {{"@type", "updateAuthorizationState"}, {"authorization_state", parse(c.update)}};
    Update u = read_update(update);
    // ASSERT leaves the test at the first case not read as AuthChanged, because std::get on
    // another alternative would throw.
    ASSERT_TRUE(std::holds_alternative<AuthChanged>(u)) << c.update;
    EXPECT_EQ(std::get<AuthChanged>(u).state, c.state) << c.update;
    EXPECT_EQ(sign_in_outcome(c.state), c.after_step) << c.update;
  }
}

// Covers how a message becomes a MessageEvent: where its text and sender come from, the id
// conversion, and which updates count as edits.
TEST(TdMapping, MessagesAndEdits) {
  // A channel post with text; Telegram's message id 7 is TDLib's 7 << 20.
  Update post = read_update(parse(R"({"@type":"updateNewMessage","message":{"@type":"message",
      "id":7340032,"sender_id":{"@type":"messageSenderChat","chat_id":-1001234},
      "chat_id":-1001234,"is_outgoing":false,"date":1765000000,"edit_date":0,
      "content":{"@type":"messageText","text":{"@type":"formattedText","text":"BUY XAUUSD",
      "entities":[]}}}})"));
  ASSERT_TRUE(std::holds_alternative<NewMessage>(post));
  const MessageEvent& ev = std::get<NewMessage>(post).event;
  EXPECT_EQ(ev.chat, -1001234);
  // Worked number: 7340032 is 7 × 1048576, that is 7 << 20, so the event carries 7.
  EXPECT_EQ(ev.id, 7);
  // The date stays in seconds and is compared as a double.
  EXPECT_EQ(ev.date, 1765000000.0);
  EXPECT_EQ(ev.sender, -1001234);
  EXPECT_EQ(ev.text, "BUY XAUUSD");
  EXPECT_FALSE(ev.edit);

  // A photo from a user in a group: the caption is the text, the user the sender.
  MessageEvent photo = message_event(parse(R"({"@type":"message","id":1048576,
      "sender_id":{"@type":"messageSenderUser","user_id":777},"chat_id":-100555,"date":5,
      "content":{"@type":"messagePhoto","caption":{"@type":"formattedText","text":"SELL EURUSD",
      "entities":[]},"has_spoiler":false}})"),
                                     true);
  // The sender comes from messageSenderUser's user_id, while the chat's own id (-100555) is kept
  // only as the chat.
  EXPECT_EQ(photo.sender, 777);
  // Worked number: 1048576 is 1 << 20, so the id reads as 1.
  EXPECT_EQ(photo.id, 1);
  EXPECT_EQ(photo.text, "SELL EURUSD");
  // The second argument to message_event sets edit; the message itself says nothing about being
  // edited.
  EXPECT_TRUE(photo.edit);
  // A sticker has neither text nor caption, so text reads as empty. This message also has no
  // sender_id and no date, and reading it must not fail.
  EXPECT_EQ(message_event(parse(R"({"@type":"message","id":0,"chat_id":1,
      "content":{"@type":"messageSticker"}})"),
                          false)
                .text,
            "");

  // An edit is updateMessageEdited alone; the content change that comes with it, and the ones
  // that come without any edit (polls, transcriptions, sticker sets), are no edits.
  Update edited = read_update(parse(R"({"@type":"updateMessageEdited","chat_id":-1001234,
      "message_id":7340032,"edit_date":1765000100})"));
  ASSERT_TRUE(std::holds_alternative<MessageEdited>(edited));
  EXPECT_EQ(std::get<MessageEdited>(edited).chat, -1001234);
  // Unlike MessageEvent.id, this stays in TDLib's numbering (7340032, not 7), since the client
  // passes it back to getMessage.
  EXPECT_EQ(std::get<MessageEdited>(edited).message, 7340032);

  // Each of these must read as std::monostate, nothing to act on. connectionStateUpdating yields
  // nothing here, unlike the states listed in ConnectionStates.
  for (const char* ignored : {
           R"({"@type":"updateMessageContent","chat_id":-1001234,"message_id":7340032,
               "new_content":{"@type":"messagePoll","poll":{"@type":"poll","id":"1"}}})",
           R"({"@type":"updateMessageContent","chat_id":-1001234,"message_id":7340032,
               "new_content":{"@type":"messageText","text":{"@type":"formattedText",
               "text":"BUY XAUUSD now","entities":[]}}})",
           // Our own message on its way out comes back later as a sent one.
           R"({"@type":"updateNewMessage","message":{"@type":"message","id":1,"chat_id":1,
               "sending_state":{"@type":"messageSendingStatePending","sending_id":0},
               "content":{"@type":"messageText","text":{"@type":"formattedText","text":"x",
               "entities":[]}}}})",
           R"({"@type":"updateChatReadInbox","chat_id":1,"last_read_inbox_message_id":0,
               "unread_count":0})",
           R"({"@type":"updateConnectionState","state":{"@type":"connectionStateUpdating"}})",
       }) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read_update(parse(ignored)))) << ignored;
  }
}

// Only connectionStateReady counts as online; each other listed state reads as offline.
TEST(TdMapping, ConnectionStates) {
  struct Case {
    const char* state;
    bool online;
  } cases[] = {
      {"connectionStateReady", true},
      {"connectionStateConnecting", false},
      {"connectionStateWaitingForNetwork", false},
      {"connectionStateConnectingToProxy", false},
  };
  for (const Case& c : cases) {
    // The nested braced lists become json objects, giving
    // {"@type":"updateConnectionState","state":{"@type":...}}.
    Update u = read_update({{"@type", "updateConnectionState"}, {"state", {{"@type", c.state}}}});
    ASSERT_TRUE(std::holds_alternative<ConnectionChanged>(u)) << c.state;
    EXPECT_EQ(std::get<ConnectionChanged>(u).online, c.online) << c.state;
  }
}

// Covers how error answers are recognised, converted into TelegramError, and told apart when the
// database key is wrong.
TEST(TdMapping, Errors) {
  // Recorded from libtdjson 1.8.67 offline.
  json bad_id = parse(R"({"@type":"error","code":400,
      "message":"Valid api_id must be provided. Can be obtained at https://my.telegram.org",
      "@extra":"parameters"})");
  json wrong_key = parse(R"({"@type":"error","code":401,
      "message":"Wrong database encryption key","@extra":"parameters"})");
  json locked = parse(R"({"@type":"error","code":400,"message":
      "Can't lock file \"/data/quorvane.session/td.binlog\", because it is already in use; check that the library isn't used with the same database directory"})");
  EXPECT_TRUE(is_error(bad_id));
  // A non-error answer must not be mistaken for one.
  EXPECT_FALSE(is_error(parse(R"({"@type":"ok"})")));
  TelegramError e = error_of(bad_id);
  EXPECT_EQ(e.code(), 400);
  EXPECT_STREQ(e.what(),
               "Valid api_id must be provided. Can be obtained at https://my.telegram.org");
  // An error with neither code nor message still converts, and its code reads as 0.
  EXPECT_EQ(error_of(parse(R"({"@type":"error"})")).code(), 0);
  // Only the 401 "Wrong database encryption key" answer counts. A refused api_id and a locked
  // binlog, both code 400, do not. In the client, only the former leads to the database being set
  // aside.
  EXPECT_TRUE(wrong_database_key(wrong_key));
  EXPECT_FALSE(wrong_database_key(bad_id));
  EXPECT_FALSE(wrong_database_key(locked));
}

// Covers merging chat ids from two lists and mapping chat, user and supergroup objects to what the
// client lists.
TEST(TdMapping, ChatListsAndEntries) {
  // The archive is listed after the main list; a chat moving between them while the two are
  // read is listed once.
  std::vector<std::int64_t> ids = chat_ids(parse(R"({"@type":"chats","total_count":2,
      "chat_ids":[-1001,777]})"));
  // append_new adds only ids not yet present and keeps their order. 777 is in both answers and
  // stays at its first place, giving -1001, 777, -1002.
  append_new(ids, chat_ids(parse(R"({"@type":"chats","total_count":2,"chat_ids":[-1002,777]})")));
  EXPECT_THAT(ids, ElementsAre(-1001, 777, -1002));
  // An empty list gives an empty vector, not an error.
  EXPECT_TRUE(chat_ids(parse(R"({"@type":"chats","total_count":0,"chat_ids":[]})")).empty());

  // owner names the object that supplies the username (a user, a supergroup, or none), and
  // owner_id is the id to fetch it by.
  struct Case {
    const char* chat;
    Dialog want;
    ChatEntry::Owner owner;
    std::int64_t owner_id;
  } cases[] = {
      {R"({"@type":"chat","id":-1001234,"title":"Gold Room",
          "type":{"@type":"chatTypeSupergroup","supergroup_id":1234,"is_channel":true}})",
       {-1001234, DialogKind::kChannel, "Gold Room", ""},
       ChatEntry::Owner::kSupergroup,
       1234},
      {R"({"@type":"chat","id":-1005,"title":"Traders",
          "type":{"@type":"chatTypeSupergroup","supergroup_id":5,"is_channel":false}})",
       {-1005, DialogKind::kGroup, "Traders", ""},
       ChatEntry::Owner::kSupergroup,
       5},
      {R"({"@type":"chat","id":-42,"title":"Old group",
          "type":{"@type":"chatTypeBasicGroup","basic_group_id":42}})",
       {-42, DialogKind::kGroup, "Old group", ""},
       ChatEntry::Owner::kNone,
       0},
      {R"({"@type":"chat","id":777,"title":"Bob",
          "type":{"@type":"chatTypePrivate","user_id":777}})",
       {777, DialogKind::kUser, "Bob", ""},
       ChatEntry::Owner::kUser,
       777},
  };
  for (const Case& c : cases) {
    ChatEntry e = chat_entry(parse(c.chat));
    // The expected Dialog has an empty username, since chat_entry leaves it empty; the client
    // fills it from the owner afterwards.
    EXPECT_EQ(e.dialog, c.want) << c.chat;
    EXPECT_EQ(e.owner, c.owner) << c.chat;
    EXPECT_EQ(e.owner_id, c.owner_id) << c.chat;
  }

  // The first active username is taken; disabled and editable ones play no part.
  EXPECT_EQ(first_username(parse(R"({"@type":"user","id":777,"first_name":"Bob",
      "usernames":{"@type":"usernames","active_usernames":["bob","bobby"],
      "disabled_usernames":[],"editable_username":"bob"}})")),
            "bob");
  // An object without usernames reads as "".
  EXPECT_EQ(first_username(parse(R"({"@type":"supergroup","id":5})")), "");
  // An empty last name adds nothing, so the result is "Ann" with no trailing space.
  EXPECT_EQ(display_name(parse(R"({"@type":"user","first_name":"Ann","last_name":""})")), "Ann");
  // resolved_chat takes only the id and title of the chat.
  EXPECT_EQ(resolved_chat(parse(R"({"@type":"chat","id":-1001234,"title":"Gold Room"})")),
            (ResolvedChat{-1001234, "Gold Room"}));
}

// A member of an unexpected type once threw from the reader (and ended the program): "@type"
// that is no text, "is_channel" that is no boolean, "@client_id" that is no number; a date
// beyond whole seconds of 64 bits went on to the copier, which converted it with undefined
// behaviour.
TEST(TdMapping, MembersOfUnexpectedTypesReadAsAbsent) {
  // A numeric "@type" reads as no type, so the update is ignored instead of throwing.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_update(parse(R"({"@type":5})"))));
  // A null "@type" is not an error, even with an error code beside it.
  EXPECT_FALSE(is_error(parse(R"({"@type":null,"code":400})")));
  // An object in place of the type string reads as an unknown state.
  EXPECT_EQ(auth_state(parse(R"({"@type":{"@type":"authorizationStateReady"}})")),
            AuthState::kUnknown);
  // 1e300 seconds does not fit 64-bit whole seconds, so the date reads as absent (0.0) rather than
  // reaching the conversion.
  EXPECT_EQ(
      message_event(parse(R"({"@type":"message","id":1,"chat_id":1,"date":1e300})"), false).date,
      0.0);  // the copier turns a date into whole seconds of 64 bits
  // A non-boolean is_channel (1 here) counts as absent, so the supergroup reads as a group, not a
  // channel.
  EXPECT_EQ(chat_entry(parse(R"({"@type":"chat","id":-1005,"title":"Traders",
      "type":{"@type":"chatTypeSupergroup","supergroup_id":5,"is_channel":1}})"))
                .dialog.kind,
            DialogKind::kGroup);

  // client_id_of accepts only an integer JSON number that fits an int. A string, a float even when
  // whole (3.0), 1e300, 4294967297 (2^32 + 1), a missing member and a non-object all read as 0.
  const struct {
    const char* answer;
    int client;
  } clients[] = {
      {R"({"@type":"ok","@client_id":3})", 3},
      {R"({"@type":"ok","@client_id":"3"})", 0},
      {R"({"@type":"ok","@client_id":3.0})", 0},
      {R"({"@type":"ok","@client_id":1e300})", 0},
      {R"({"@type":"ok","@client_id":4294967297})", 0},
      {R"({"@type":"ok"})", 0},
      {R"([1,2])", 0},
  };
  for (const auto& c : clients) EXPECT_EQ(client_id_of(parse(c.answer)), c.client) << c.answer;
}

// A deeply nested member was once copied while reading it, recursing until the stack ran out.
TEST(TdMapping, DeeplyNestedMembersAreReadWithoutCopies) {
  // The text is 100000 nested arrays, each placed where a reader descends into an object or array.
  const std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& text :
       {R"({"@type":"updateNewMessage","message":)" + nested + "}",
        R"({"@type":"updateNewMessage","message":{"@type":"message","content":)" + nested + "}}",
        R"({"@type":"chat","id":1,"type":)" + nested + "}",
        R"({"@type":"user","usernames":{"active_usernames":)" + nested + "}}"}) {
    // Parsed once and handed to every reader; each must give its absent value without recursing
    // through the nesting.
    const json answer = json::parse(text);
    (void)read_update(answer);
    // A chat without a usable type falls back to kGroup, as for the basic group above.
    EXPECT_EQ(chat_entry(answer).dialog.kind, DialogKind::kGroup);
    EXPECT_EQ(first_username(answer), "");
    EXPECT_EQ(message_event(answer, false).text, "");
  }
}

// The field names of td_api.tl for the requests this program builds.
TEST(TdMapping, RequestsUseTheDefinedFieldNames) {
  // The keys td_api.tl defines for setTdlibParameters. Any other key fails the test, because TDLib
  // would quietly use a default for the field meant.
  const std::set<std::string> parameter_fields = {"@type",
                                                  "use_test_dc",
                                                  "database_directory",
                                                  "files_directory",
                                                  "database_encryption_key",
                                                  "use_file_database",
                                                  "use_chat_info_database",
                                                  "use_message_database",
                                                  "use_secret_chats",
                                                  "api_id",
                                                  "api_hash",
                                                  "system_language_code",
                                                  "device_model",
                                                  "system_version",
                                                  "application_version"};
  // Fields not named take their defaults from the parameter struct.
  json p = set_tdlib_parameters({.database_directory = "/d/quorvane.session",
                                 .files_directory = "/d/quorvane.session/files",
                                 .database_encryption_key = "a2V5",
                                 .credentials = Credentials{94575, "0123456789abcdef"},
                                 .application_version = "1.0"});
  EXPECT_EQ(p["@type"], "setTdlibParameters");
  // Checks only that no unknown key appears; a defined field may still be missing.
  for (const auto& [key, value] : p.items()) EXPECT_TRUE(parameter_fields.contains(key)) << key;
  EXPECT_EQ(p["api_id"], 94575);
  EXPECT_EQ(p["api_hash"], "0123456789abcdef");
  EXPECT_EQ(p["database_encryption_key"], "a2V5");
  // The message database is switched on by set_tdlib_parameters itself, without an input field.
  EXPECT_EQ(p["use_message_database"], true);

  // The whole request is compared, including the nested chat_list object and its "@type".
  EXPECT_EQ(load_chats(ChatList::kArchive, 100),
            parse(R"({"@type":"loadChats","chat_list":{"@type":"chatListArchive"},"limit":100})"));
  EXPECT_EQ(get_chats(ChatList::kMain, 10),
            parse(R"({"@type":"getChats","chat_list":{"@type":"chatListMain"},"limit":10})"));
  // The main list comes first and the archive second; the client walks this order when loading and
  // listing chats.
  EXPECT_THAT(kChatLists, ElementsAre(ChatList::kMain, ChatList::kArchive));
}

}  // namespace
}  // namespace qv::td
