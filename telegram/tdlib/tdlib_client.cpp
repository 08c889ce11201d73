#include "telegram/tdlib/tdlib_client.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "app/constants.h"
#include "app/environment.h"
#include "telegram/chat_ref.h"
#include "telegram/errors.h"
#include "telegram/tdjson/tdjson.h"
#include "telegram/tdlib/session_key.h"
#include "telegram/tdlib/td_api.h"
#include "telegram/tdlib/td_receiver.h"

namespace qv {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// TDLib's message ids are Telegram's shifted left by 20 bits.
constexpr int kMessageIdShift = 20;

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Points TDLib's own log at a file; the library logs process-wide.
void configure_log(const TdlibOptions& o) {
  static std::once_flag once;
  std::call_once(once, [&] {
    json verbosity = {{"@type", "setLogVerbosityLevel"}, {"new_verbosity_level", o.log_verbosity}};
    td_execute(dump(verbosity).c_str());
    if (!o.log_file.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(o.log_file.parent_path(), ec);
      json stream = {{"@type", "setLogStream"},
                     {"log_stream",
                      {{"@type", "logStreamFile"},
                       {"path", path_to_utf8(o.log_file)},
                       {"max_file_size", 10 << 20},
                       {"redirect_stderr", false}}}};
      td_execute(dump(stream).c_str());
    } else {
      td_execute(R"({"@type":"setLogStream","log_stream":{"@type":"logStreamEmpty"}})");
    }
  });
}

std::string text_of(const json& content) {
  if (content.value("@type", "") == "messageText") {
    return content.value("/text/text"_json_pointer, std::string());
  }
  if (content.contains("caption"))
    return content.value("/caption/text"_json_pointer, std::string());
  return "";
}

std::string trimmed(std::string s) { return std::string(trim_space(s)); }

class TdlibClient : public TelegramClient, public std::enable_shared_from_this<TdlibClient> {
 public:
  TdlibClient(asio::io_context& io, Credentials creds, TdlibOptions options)
      : io(io), creds(std::move(creds)), options(std::move(options)) {}
  ~TdlibClient() override { release(); }

  bool is_connected() const override { return client_id != 0 && !closed; }

  asio::awaitable<void> connect() override {
    if (client_id == 0 || closed) start_client();
    co_await wait_auth(
        [](const std::string& s) {
          return s != "" && s != "authorizationStateWaitTdlibParameters";
        },
        std::nullopt);
    if (parameters_error) {
      std::exception_ptr e = parameters_error;
      parameters_error = nullptr;
      release();
      std::rethrow_exception(e);
    }
    if (auth == "authorizationStateClosed") {
      release();
      throw TelegramError(500, "Telegram client closed");
    }
  }

  asio::awaitable<void> disconnect() override {
    if (client_id == 0 || closed) co_return;
    try {
      co_await call("close");
    } catch (const TelegramError&) {
    }
    co_await wait_auth([](const std::string& s) { return s == "authorizationStateClosed"; }, 10s);
    release();
  }

  asio::awaitable<bool> is_authorized() override {
    co_return is_connected() && auth == "authorizationStateReady";
  }

  asio::awaitable<std::string> get_me() override {
    json me = co_await call("getMe");
    co_return trimmed(me.value("first_name", "") + " " + me.value("last_name", ""));
  }

  asio::awaitable<void> load_dialogs() override {
    for (int round = 0; round < 200; ++round) {
      bool all_loaded = false;
      try {
        co_await call("loadChats", "chat_list", main_list(), "limit", 100);
      } catch (const TelegramError& e) {
        if (e.code() != 404) throw;
        all_loaded = true;
      }
      if (all_loaded) co_return;
    }
  }

  asio::awaitable<void> send_code(std::string phone) override {
    co_await call("setAuthenticationPhoneNumber", "phone_number", phone);
  }

  asio::awaitable<bool> check_code(std::string code) override {
    co_await call("checkAuthenticationCode", "code", code);
    co_await wait_auth([](const std::string& s) { return s != "authorizationStateWaitCode"; }, 30s);
    if (auth == "authorizationStateWaitPassword") co_return true;
    if (auth == "authorizationStateWaitRegistration") {
      throw UserError(
          "This phone number has no Telegram account yet. Sign up in the Telegram app first.");
    }
    co_return false;
  }

  asio::awaitable<void> check_password(std::string password) override {
    co_await call("checkAuthenticationPassword", "password", password);
    co_await wait_auth([](const std::string& s) { return s != "authorizationStateWaitPassword"; },
                       30s);
  }

  asio::awaitable<void> log_out() override {
    co_await call("logOut");
    co_await wait_auth([](const std::string& s) { return s == "authorizationStateClosed"; }, 10s);
    release();
  }

  asio::awaitable<std::vector<Dialog>> dialogs() override {
    json list = co_await call("getChats", "chat_list", main_list(), "limit", 10000);
    std::vector<Dialog> out;
    for (const json& id : list.value("chat_ids", json::array())) {
      json chat = co_await call("getChat", "chat_id", id);
      Dialog d;
      d.id = chat.value("id", std::int64_t{0});
      d.name = chat.value("title", "");
      const json& type = chat["type"];
      const std::string kind = type.value("@type", "");
      if (kind == "chatTypePrivate" || kind == "chatTypeSecret") {
        d.kind = "user";
        json user = co_await call("getUser", "user_id", type.value("user_id", std::int64_t{0}));
        d.username = first_username(user);
      } else if (kind == "chatTypeSupergroup") {
        d.kind = type.value("is_channel", false) ? "channel" : "group";
        json group = co_await call("getSupergroup", "supergroup_id",
                                   type.value("supergroup_id", std::int64_t{0}));
        d.username = first_username(group);
      } else {
        d.kind = "group";
      }
      out.push_back(std::move(d));
    }
    co_return out;
  }

  asio::awaitable<ResolvedChat> find_chat(ChatRef ref) override {
    json chat;
    if (std::holds_alternative<std::int64_t>(ref)) {
      chat = co_await call("getChat", "chat_id", std::get<std::int64_t>(ref));
    } else {
      chat = co_await call("searchPublicChat", "username", std::get<std::string>(ref));
    }
    co_return ResolvedChat{chat.value("id", std::int64_t{0}), chat.value("title", "")};
  }

  asio::awaitable<void> open_chats(std::vector<std::int64_t> chats) override {
    for (std::int64_t c : chats) {
      opened.insert(c);
      co_await call("openChat", "chat_id", c);
    }
  }

  asio::awaitable<void> close_chats(std::vector<std::int64_t> chats) override {
    for (std::int64_t c : chats) {
      opened.erase(c);
      co_await call("closeChat", "chat_id", c);
    }
  }

  void set_message_handler(MessageHandler handler) override { on_message = std::move(handler); }
  void set_connection_handler(ConnectionHandler handler) override {
    on_connection = std::move(handler);
  }

 private:
  struct Pending {
    explicit Pending(asio::io_context& io) : timer(io, asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    json answer;
  };

  static std::string first_username(const json& entity) {
    const json active = entity.value("/usernames/active_usernames"_json_pointer, json::array());
    return active.empty() ? "" : active.front().get<std::string>();
  }

  void start_client() {
    release();
    configure_log(options);
    client_id = td_create_client_id();
    closed = false;
    auth.clear();
    receiver = TdReceiver::instance();
    std::weak_ptr<TdlibClient> weak = weak_from_this();
    // release() removes this sink before the client goes, and the receiver never calls a
    // removed sink, so the loop is always there to post to.
    receiver->add(client_id, [loop = &io, weak](json j) {
      asio::post(*loop, [weak, j = std::move(j)]() mutable {
        if (auto self = weak.lock()) self->dispatch(std::move(j));
      });
    });
    // Any request wakes the new client up; its authorization state follows.
    send({{"@type", "getOption"}, {"name", "version"}, {"@extra", "start"}});
  }

  // Ends the TDLib client (if still open) and stops deliveries to this object.
  void release() {
    if (client_id == 0) return;
    if (!closed) send({{"@type", "close"}, {"@extra", "release"}});
    if (receiver) receiver->remove(client_id);
    receiver.reset();
    client_id = 0;
    closed = true;
    for (auto& [id, p] : pending) {
      p->answer = {{"@type", "error"}, {"code", 500}, {"message", "Telegram client closed"}};
      p->timer.cancel();
    }
    pending.clear();
    wake_auth_waiters();
  }

  static json main_list() { return json{{"@type", "chatListMain"}}; }

  static void fill(json&) {}
  template <class V, class... Rest>
  static void fill(json& j, const char* key, V&& value, Rest&&... rest) {
    j[key] = std::forward<V>(value);
    fill(j, std::forward<Rest>(rest)...);
  }
  // A request built from its type and key/value pairs. Not a coroutine itself: GCC 12
  // miscompiles braced initialisers inside co_await expressions.
  template <class... Args>
  asio::awaitable<json> call(const char* type, Args&&... args) {
    json j = json::object();
    j["@type"] = type;
    fill(j, std::forward<Args>(args)...);
    return request(std::move(j));
  }

  void send(const json& j) { td_send(client_id, dump(j).c_str()); }

  asio::awaitable<json> request(json req) {
    if (client_id == 0 || closed) throw TelegramError(500, "Telegram client closed");
    const std::uint64_t id = ++next_request;
    req["@extra"] = std::to_string(id);
    auto p = std::make_shared<Pending>(io);
    pending[id] = p;
    send(req);
    std::error_code ec;
    co_await p->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    pending.erase(id);
    if (p->answer.value("@type", "") == "error") {
      throw TelegramError(p->answer.value("code", 0), p->answer.value("message", ""));
    }
    co_return std::move(p->answer);
  }

  template <class Pred>
  asio::awaitable<void> wait_auth(Pred done, std::optional<std::chrono::seconds> limit) {
    auto deadline =
        limit ? std::chrono::steady_clock::now() + *limit : asio::steady_timer::time_point::max();
    while (!done(auth) && !closed_for_good()) {
      if (std::chrono::steady_clock::now() >= deadline) co_return;
      auto t = std::make_shared<asio::steady_timer>(io, deadline);
      auth_waiters.push_back(t);
      std::error_code ec;
      co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  bool closed_for_good() const { return client_id == 0; }

  void wake_auth_waiters() {
    for (auto& t : auth_waiters) t->cancel();
    auth_waiters.clear();
  }

  void dispatch(json j) {
    if (j.contains("@extra")) {
      const std::string extra = j["@extra"].is_string() ? j["@extra"].get<std::string>() : "";
      if (extra == "parameters" && j.value("@type", "") == "error") {
        parameters_error =
            std::make_exception_ptr(TelegramError(j.value("code", 0), j.value("message", "")));
        wake_auth_waiters();
        return;
      }
      char* end = nullptr;
      std::uint64_t id = std::strtoull(extra.c_str(), &end, 10);
      auto it = pending.find(id);
      if (it != pending.end()) {
        it->second->answer = std::move(j);
        it->second->timer.cancel();
      }
      return;
    }
    const std::string type = j.value("@type", "");
    if (type == "updateAuthorizationState") {
      auth = j.value("/authorization_state/@type"_json_pointer, std::string());
      if (auth == "authorizationStateWaitTdlibParameters") send_parameters();
      if (auth == "authorizationStateClosed") closed = true;
      wake_auth_waiters();
    } else if (type == "updateConnectionState") {
      const std::string state = j.value("/state/@type"_json_pointer, std::string());
      if (!on_connection) return;
      if (state == "connectionStateReady") {
        on_connection(true);
      } else if (state == "connectionStateConnecting" ||
                 state == "connectionStateWaitingForNetwork" ||
                 state == "connectionStateConnectingToProxy") {
        on_connection(false);
      }
    } else if (type == "updateNewMessage") {
      const json& m = j["message"];
      if (m.contains("sending_state") && !m["sending_state"].is_null()) return;
      deliver(m, false);
    } else if (type == "updateMessageContent" || type == "updateMessageEdited") {
      const auto key =
          std::pair{j.value("chat_id", std::int64_t{0}), j.value("message_id", std::int64_t{0})};
      // A text edit brings both updates; the first one fetches the message.
      if (type == "updateMessageEdited" && content_changed.erase(key)) return;
      if (type == "updateMessageContent") content_changed.insert(key);
      if (content_changed.size() > 1000) content_changed.clear();
      if (!on_message || !opened.contains(key.first)) return;
      asio::co_spawn(io, fetch_edit(weak_from_this(), key.first, key.second), asio::detached);
    }
  }

  static asio::awaitable<void> fetch_edit(std::weak_ptr<TdlibClient> weak, std::int64_t chat,
                                          std::int64_t id) {
    auto self = weak.lock();
    if (!self) co_return;
    json m;
    try {
      m = co_await self->call("getMessage", "chat_id", chat, "message_id", id);
    } catch (const TelegramError&) {
      co_return;  // deleted meanwhile or not accessible: nothing to handle
    }
    self->deliver(m, true);
  }

  void deliver(const json& m, bool edit) {
    if (!on_message) return;
    MessageEvent ev;
    ev.chat = m.value("chat_id", std::int64_t{0});
    ev.id = m.value("id", std::int64_t{0}) >> kMessageIdShift;
    ev.date = m.value("date", 0.0);
    const json& sender = m.value("sender_id", json::object());
    ev.sender = sender.value("@type", "") == "messageSenderChat"
                    ? sender.value("chat_id", std::int64_t{0})
                    : sender.value("user_id", std::int64_t{0});
    ev.text = text_of(m.value("content", json::object()));
    ev.edit = edit;
    on_message(ev);
  }

  void send_parameters() {
    std::filesystem::path db = options.session_path;
    db += ".session";
    std::filesystem::path key_file = options.key_file;
    if (key_file.empty()) {
      key_file = options.session_path;
      key_file += ".key";
    }
    json params;
    try {
      params = {{"@type", "setTdlibParameters"},
                {"@extra", "parameters"},
                {"database_directory", path_to_utf8(db)},
                {"files_directory", path_to_utf8(db / "files")},
                {"database_encryption_key", session_key(options.secrets, key_file)},
                {"use_file_database", false},
                {"use_chat_info_database", true},
                {"use_message_database", true},
                {"use_secret_chats", false},
                {"api_id", creds.api_id},
                {"api_hash", creds.api_hash},
                {"system_language_code", "en"},
                {"device_model", "Desktop"},
                {"system_version", ""},
                {"application_version", std::string(APP_VERSION)}};
    } catch (const std::exception& e) {
      parameters_error = std::current_exception();
      wake_auth_waiters();
      return;
    }
    send(params);
  }

  asio::io_context& io;
  const Credentials creds;
  const TdlibOptions options;

  std::shared_ptr<TdReceiver> receiver;
  int client_id = 0;
  bool closed = true;
  std::string auth;
  std::exception_ptr parameters_error;
  std::uint64_t next_request = 0;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::vector<std::shared_ptr<asio::steady_timer>> auth_waiters;
  std::set<std::pair<std::int64_t, std::int64_t>> content_changed;
  std::set<std::int64_t> opened;  // the chats listened to: only their edits are fetched
  MessageHandler on_message;
  ConnectionHandler on_connection;
};

}  // namespace

TdlibOptions tdlib_options(const AppPaths& paths) {
  TdlibOptions o;
  o.session_path = paths.SESSION_PATH;
  o.log_file = paths.LOG_DIR / "tdlib.log";
  return o;
}

ClientFactory tdlib_client_factory(TdlibOptions options) {
  return [options](asio::io_context& io, const Credentials& creds) {
    if (std::string problem = tdjson_problem(); !problem.empty()) throw std::runtime_error(problem);
    return std::shared_ptr<TelegramClient>(std::make_shared<TdlibClient>(io, creds, options));
  };
}

}  // namespace qv
