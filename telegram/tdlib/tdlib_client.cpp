/*
 * Implements TelegramClient over TDLib's JSON interface, with one TDLib client id per object. A
 * sink registered with the shared TdReceiver posts every answer and update onto the io_context,
 * where dispatch either completes a pending request (matched by the numeric "@extra" it was sent
 * with) or turns the update into authorization, connection, message or edit handling. Each request
 * waits on its own timer, which the answer cancels; if the timer runs out first, NoConnection is
 * thrown. Sign-in steps send a request, then wait_auth until the authorization state moves on.
 * Whenever TDLib asks for parameters they are sent with the session key, and a database its key
 * cannot open is set aside once per client.
 */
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
#include "telegram/tdlib/td_mapping.h"
#include "telegram/tdlib/td_receiver.h"

namespace qv {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Compact dump; the replace handler substitutes invalid UTF-8 in strings instead of throwing while
// serialising.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Points TDLib's own log at a file; the library logs process-wide.
void configure_log(const TdlibOptions& o) {
  // call_once means the first client's options set the log for the whole process, and later
  // clients' options are not applied.
  static std::once_flag once;
  std::call_once(once, [&] {
    json verbosity = {{"@type", "setLogVerbosityLevel"}, {"new_verbosity_level", o.log_verbosity}};
    td_execute(dump(verbosity).c_str());
    if (!o.log_file.empty()) {
      std::error_code ec;
      // A failure to create the directory is left in ec and not reported, so the client starts
      // either way.
      std::filesystem::create_directories(o.log_file.parent_path(), ec);
      json stream = {{"@type", "setLogStream"},
                     {"log_stream",
                      {{"@type", "logStreamFile"},
                       {"path", path_to_utf8(o.log_file)},
                       {"max_file_size", 10 << 20},
                       {"redirect_stderr", false}}}};
      td_execute(dump(stream).c_str());
    } else {
      // Without a log file, TDLib's log is discarded.
      td_execute(R"({"@type":"setLogStream","log_stream":{"@type":"logStreamEmpty"}})");
    }
  });
}

using td::AuthState;

// weak_from_this is used by the sink and by fetch_edit, so the object must be owned by a
// shared_ptr, as the factory does.
class TdlibClient : public TelegramClient, public std::enable_shared_from_this<TdlibClient> {
 public:
  TdlibClient(asio::io_context& io, Credentials creds, TdlibOptions options)
      : io_(io), creds_(std::move(creds)), options_(std::move(options)) {}
  // Closes the TDLib client and removes the sink, so no delivery reaches the destroyed object.
  ~TdlibClient() override { release(); }

  bool is_connected() const override { return client_id_ != 0 && !closed_; }

  // Starts a client if none is open, then waits within start_timeout for the state to leave
  // kWaitParameters. It fails in one of three ways: parameters refused, no state in time, or
  // closed at once.
  asio::awaitable<void> connect() override {
    if (client_id_ == 0 || closed_) start_client();
    const bool started = co_await wait_auth(
        [](AuthState s) { return s != AuthState::kWaitParameters; }, options_.start_timeout);
    // Checked before started, because a refusal also makes wait_auth return false. It is cleared
    // so a later connect does not rethrow it.
    if (parameters_error_) {
      std::exception_ptr e = parameters_error_;
      parameters_error_ = nullptr;
      release();
      std::rethrow_exception(e);
    }
    if (!started) {
      release();
      throw NoConnection();
    }
    if (auth_ == AuthState::kClosed) {
      release();
      throw TelegramError(500, "Telegram client closed");
    }
  }

  // ending_ marks the coming kClosed as this program's own, so on_closed_ is not called. A failed
  // close is ignored, and release follows even if kClosed does not arrive within 10 s.
  asio::awaitable<void> disconnect() override {
    if (client_id_ == 0 || closed_) co_return;
    ending_ = true;
    try {
      co_await call("close");
    } catch (const std::exception&) {
    }
    co_await wait_auth([](AuthState s) { return s == AuthState::kClosed; }, 10s);
    release();
  }

  asio::awaitable<bool> is_authorized() override {
    co_return is_connected() && auth_ == AuthState::kReady;
  }

  asio::awaitable<std::string> get_me() override {
    co_return td::display_name(co_await call("getMe"));
  }

  // loadChats is repeated for each list until TDLib answers 404, meaning everything is loaded. It
  // is capped at 200 rounds of 100 chats, and any other error propagates.
  asio::awaitable<void> load_dialogs() override {
    for (td::ChatList list : td::kChatLists) {
      for (int round = 0; round < 200; ++round) {
        bool all_loaded = false;
        try {
          co_await request(td::load_chats(list, 100));
        } catch (const TelegramError& e) {
          if (e.code() != 404) throw;
          all_loaded = true;
        }
        if (all_loaded) break;
      }
    }
  }

  asio::awaitable<SignInStep> send_code(std::string phone) override {
    co_await call("setAuthenticationPhoneNumber", "phone_number", phone);
    co_await reach([](AuthState s) { return s != AuthState::kWaitPhoneNumber; });
    // reach returns only once auth_ holds a value, so dereferencing it is sound here.
    co_return td::sign_in_step(*auth_);
  }

  asio::awaitable<SignInStep> check_code(std::string code) override {
    // Any other state (signed in meanwhile, a password or an email wanted) is answered as it
    // stands instead of TDLib's "unexpected" refusal.
    if (auth_ == AuthState::kWaitCode) {
      co_await call("checkAuthenticationCode", "code", code);
      co_await reach([](AuthState s) { return s != AuthState::kWaitCode; });
    }
    co_return td::sign_in_step(auth_.value_or(AuthState::kUnknown));
  }

  asio::awaitable<void> check_password(std::string password) override {
    co_await call("checkAuthenticationPassword", "password", password);
    co_await reach([](AuthState s) { return s != AuthState::kWaitPassword; });
    // sign_in_step may itself throw a UserError for states such as closing; a kCode or kPassword
    // result leads to this error instead.
    if (td::sign_in_step(*auth_) != SignInStep::kDone) {
      throw UserError("Telegram did not finish the sign-in. Click 'Send code' again.");
    }
  }

  asio::awaitable<void> log_out() override {
    // Set before the request, so the kClosed that a log-out causes is not reported through
    // on_closed_.
    ending_ = true;
    std::exception_ptr failure;
    try {
      co_await call("logOut");
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Still signed in (no answer, or refused): an end from Telegram's side is news again.
      ending_ = false;
      std::rethrow_exception(failure);
    }
    co_await wait_auth([](AuthState s) { return s == AuthState::kClosed; }, 10s);
    release();
  }

  // Merges the ids of both lists without duplicates, then fetches each chat and, for a user or
  // supergroup owner, its username. Basic groups keep an empty username. Requests are made one
  // after another, several per chat.
  asio::awaitable<std::vector<Dialog>> dialogs() override {
    std::vector<std::int64_t> ids;
    for (td::ChatList list : td::kChatLists) {
      td::append_new(ids, td::chat_ids(co_await request(td::get_chats(list, 10000))));
    }
    std::vector<Dialog> out;
    for (std::int64_t id : ids) {
      td::ChatEntry e = td::chat_entry(co_await call("getChat", "chat_id", id));
      if (e.owner == td::ChatEntry::Owner::kUser) {
        e.dialog.username = td::first_username(co_await call("getUser", "user_id", e.owner_id));
      } else if (e.owner == td::ChatEntry::Owner::kSupergroup) {
        e.dialog.username =
            td::first_username(co_await call("getSupergroup", "supergroup_id", e.owner_id));
      }
      out.push_back(std::move(e.dialog));
    }
    co_return out;
  }

  asio::awaitable<ResolvedChat> find_chat(ChatRef ref) override {
    json chat;
    if (std::holds_alternative<std::int64_t>(ref)) {
      chat = co_await call("getChat", "chat_id", std::get<std::int64_t>(ref));
    } else {
      // A string reference is looked up as a public username.
      chat = co_await call("searchPublicChat", "username", std::get<std::string>(ref));
    }
    co_return td::resolved_chat(chat);
  }

  asio::awaitable<void> open_chats(std::vector<std::int64_t> chats) override {
    for (std::int64_t c : chats) {
      co_await call("openChat", "chat_id", c);
      // Added only after openChat succeeds. If one call fails, the chats before it stay open and
      // the rest are not opened.
      opened_.insert(c);
    }
  }

  asio::awaitable<void> close_chats(std::vector<std::int64_t> chats) override {
    for (std::int64_t c : chats) {
      // Removed before the request, so edits stop being fetched even if closeChat fails.
      opened_.erase(c);
      co_await call("closeChat", "chat_id", c);
    }
  }

  void set_message_handler(MessageHandler handler) override { on_message_ = std::move(handler); }
  void set_connection_handler(ConnectionHandler handler) override {
    on_connection_ = std::move(handler);
  }
  void set_closed_handler(ClosedHandler handler) override { on_closed_ = std::move(handler); }
  void set_notice_handler(NoticeHandler handler) override { on_notice_ = std::move(handler); }

 private:
  // The timer is both the time-out and the wake-up; answered tells an answer's cancel apart from
  // expiry.
  struct Pending {
    explicit Pending(asio::io_context& io) : timer(io) {}
    asio::steady_timer timer;
    bool answered = false;
    json answer;
  };

  void start_client() {
    // The previous TDLib client is closed first, then the per-client flags are reset for the new
    // id.
    release();
    configure_log(options_);
    client_id_ = td_create_client_id();
    closed_ = false;
    ending_ = false;
    set_aside_once_ = false;
    auth_.reset();
    receiver_ = TdReceiver::instance();
    // Weak, so a delivery already posted when this object is destroyed finds nothing and is
    // dropped.
    std::weak_ptr<TdlibClient> weak = weak_from_this();
    // release() removes this sink before the client goes, and the receiver never calls a
    // removed sink, so the loop is always there to post to.
    receiver_->add(client_id_, [loop = &io_, weak](json j) {
      // Posting moves handling onto the io_context thread, so the receiver thread never touches
      // this object's state.
      asio::post(*loop, [weak, j = std::move(j)]() mutable {
        if (auto self = weak.lock()) self->dispatch(std::move(j));
      });
    });
    // Any request wakes the new client up; its authorization state follows.
    send({{"@type", "getOption"}, {"name", "version"}, {"@extra", "start"}});
  }

  // Ends the TDLib client (if still open) and stops deliveries to this object.
  void release() {
    // Makes repeated calls, including the destructor's, do nothing.
    if (client_id_ == 0) return;
    // The answer to this close is never delivered, since the sink is removed right after.
    if (!closed_) send({{"@type", "close"}, {"@extra", "release"}});
    if (receiver_) receiver_->remove(client_id_);
    receiver_.reset();
    client_id_ = 0;
    closed_ = true;
    // Each waiting request gets an error 500 and is woken, so it throws TelegramError instead of
    // waiting for its time-out.
    for (auto& [id, p] : pending_) {
      p->answered = true;
      p->answer = {{"@type", "error"}, {"code", 500}, {"message", "Telegram client closed"}};
      p->timer.cancel();
    }
    pending_.clear();
    // Wakes the waiters so that wait_auth sees client_id_ at 0 and returns false.
    wake_auth_waiters();
  }

  static void fill(json&) {}
  template <class V, class... Rest>
  static void fill(json& j, const char* key, V&& value, Rest&&... rest) {
    // Arguments are consumed as key/value pairs; an odd count leaves no matching overload and does
    // not compile.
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

  void send(const json& j) { td_send(client_id_, dump(j).c_str()); }

  asio::awaitable<json> request(json req) {
    if (client_id_ == 0 || closed_) throw TelegramError(500, "Telegram client closed");
    // Ids start at 1 and travel as a string in "@extra"; dispatch parses them back.
    const std::uint64_t id = ++next_request_;
    req["@extra"] = std::to_string(id);
    auto p = std::make_shared<Pending>(io_);
    p->timer.expires_after(options_.request_timeout);
    pending_[id] = p;
    send(req);
    std::error_code ec;
    // The error code is ignored: an answer's cancel and plain expiry both resume here, and
    // answered tells which happened.
    co_await p->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Unanswered in time: the entry goes, so a late answer finds nobody waiting.
    pending_.erase(id);
    if (!p->answered) throw NoConnection();
    // An error answer is thrown as the TelegramError built by error_of.
    if (td::is_error(p->answer)) throw td::error_of(p->answer);
    co_return std::move(p->answer);
  }

  // Waits until the authorization state satisfies `done`; false when `limit` passed first or
  // the client was released.
  template <class Pred>
  asio::awaitable<bool> wait_auth(Pred done, std::chrono::steady_clock::duration limit) {
    // The deadline is fixed once, so wake-ups do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A loop, because waiters are woken by any state change, a release or a refusal, not only by
    // the wanted state.
    while (!(auth_ && done(*auth_))) {
      if (client_id_ == 0 || parameters_error_) co_return false;
      if (std::chrono::steady_clock::now() >= deadline) co_return false;
      // A new timer each round, expiring at the same deadline; wake_auth_waiters cancels and drops
      // it.
      auto t = std::make_shared<asio::steady_timer>(io_, deadline);
      auth_waiters_.push_back(t);
      std::error_code ec;
      co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return true;
  }
  // The sign-in state after a step: waits for it within the request time-out.
  template <class Pred>
  asio::awaitable<void> reach(Pred done) {
    if (co_await wait_auth(done, options_.request_timeout)) co_return;
    // client_id_ at 0 means the client was released meanwhile, for instance closed from Telegram's
    // side.
    if (client_id_ == 0) throw TelegramError(500, "Telegram client closed");
    throw NoConnection();
  }

  void wake_auth_waiters() {
    for (auto& t : auth_waiters_) t->cancel();
    auth_waiters_.clear();
  }

  void dispatch(json j) {
    if (j.contains("@extra")) {
      // A non-string "@extra" becomes "", which parses as 0 and matches no request.
      const std::string extra = j["@extra"].is_string() ? j["@extra"].get<std::string>() : "";
      // A refusal of the parameters has no pending entry; a successful answer to them parses as 0
      // and is dropped below.
      if (extra == "parameters" && td::is_error(j)) {
        on_parameters_refused(j);
        return;
      }
      char* end = nullptr;
      std::uint64_t id = std::strtoull(extra.c_str(), &end, 10);
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        it->second->answered = true;
        it->second->answer = std::move(j);
        it->second->timer.cancel();
      }
      return;
    }
    td::Update update = td::read_update(j);
    if (auto* a = std::get_if<td::AuthChanged>(&update)) {
      on_auth(a->state);
    } else if (auto* c = std::get_if<td::ConnectionChanged>(&update)) {
      if (on_connection_) on_connection_(c->online);
    } else if (auto* m = std::get_if<td::NewMessage>(&update)) {
      if (on_message_) on_message_(m->event);
    } else if (auto* e = std::get_if<td::MessageEdited>(&update)) {
      // Edits are fetched only for opened chats and only when someone listens. The message is read
      // with getMessage in a detached coroutine.
      if (!on_message_ || !opened_.contains(e->chat)) return;
      asio::co_spawn(io_, fetch_edit(weak_from_this(), e->chat, e->message), asio::detached);
    }
  }

  void on_auth(AuthState state) {
    auth_ = state;
    // Parameters are sent each time TDLib enters this state, including after a database was set
    // aside.
    if (state == AuthState::kWaitParameters) send_parameters();
    if (state == AuthState::kClosed) {
      closed_ = true;
      if (!ending_) {
        // Ended from Telegram's side: this client is spent; the next connect starts anew.
        release();
        // Called after release, so the handler already sees a disconnected client.
        if (on_closed_) on_closed_();
      }
    }
    wake_auth_waiters();
  }

  // A refused setTdlibParameters is followed by no new state: the waiting connect must hear
  // of the refusal itself. A database the key no longer opens is set aside once and the
  // session starts over.
  void on_parameters_refused(const json& answer) {
    // Set aside at most once per client, so a second wrong-key refusal becomes the error connect
    // rethrows.
    if (td::wrong_database_key(answer) && !set_aside_once_) {
      set_aside_once_ = true;
      try {
        // The old database is moved aside, then the parameters are sent again; send_parameters may
        // create a fresh key.
        note_set_aside(set_session_aside(database_path()),
                       "Telegram session could not be opened with its key");
        send_parameters();
        return;
      } catch (const std::exception&) {
        // Kept for connect to rethrow; the wake-up below ends its wait.
        parameters_error_ = std::current_exception();
      }
    } else {
      parameters_error_ = std::make_exception_ptr(td::error_of(answer));
    }
    wake_auth_waiters();
  }

  // Holds only a weak pointer while queued; once locked, self keeps the client alive until the
  // coroutine ends.
  static asio::awaitable<void> fetch_edit(std::weak_ptr<TdlibClient> weak, std::int64_t chat,
                                          std::int64_t id) {
    auto self = weak.lock();
    if (!self) co_return;
    json m;
    try {
      m = co_await self->call("getMessage", "chat_id", chat, "message_id", id);
    } catch (const std::exception&) {
      co_return;  // deleted meanwhile, not accessible or no answer: nothing to handle
    }
    // Marked as an edit; message_event converts TDLib's id to Telegram's, for example 7340032 to
    // 7.
    if (self->on_message_) self->on_message_(td::message_event(m, true));
  }

  std::filesystem::path database_path() const {
    std::filesystem::path db = options_.session_path;
    // For example, session_path "/d/quorvane" gives "/d/quorvane.session".
    db += ".session";
    return db;
  }

  void note_set_aside(const std::filesystem::path& aside, const std::string& why) {
    // An empty path means nothing was set aside, so there is nothing to tell.
    if (aside.empty() || !on_notice_) return;
    on_notice_(why + "; it was kept as " + path_to_utf8(aside.filename()) +
               " and a new sign-in is needed.");
  }

  void send_parameters() {
    const std::filesystem::path db = database_path();
    std::filesystem::path key_file = options_.key_file;
    if (key_file.empty()) {
      // By default the key lives beside the session, as session_path plus ".key".
      key_file = options_.session_path;
      key_file += ".key";
    }
    json params;
    try {
      SessionKey key = session_key(options_.secrets, key_file);
      // A new key cannot open the old database: keep that aside and start a new one.
      if (key.fresh) {
        // Marks the set-aside as done, so a wrong-key refusal for this fresh database is not
        // answered by another set-aside.
        set_aside_once_ = true;
        note_set_aside(set_session_aside(db), "Telegram session key could not be read");
      }
      params = td::set_tdlib_parameters({.database_directory = path_to_utf8(db),
                                         .files_directory = path_to_utf8(db / "files"),
                                         .database_encryption_key = std::move(key.key),
                                         .credentials = creds_,
                                         .application_version = std::string(kAppVersion)});
    } catch (const std::exception&) {
      // Any failure to read the key or build the request is kept for connect, and its waiters are
      // woken.
      parameters_error_ = std::current_exception();
      wake_auth_waiters();
      return;
    }
    // Lets dispatch recognise a refusal of these parameters.
    params["@extra"] = "parameters";
    send(params);
  }

  asio::io_context& io_;
  const Credentials creds_;
  const TdlibOptions options_;

  std::shared_ptr<TdReceiver> receiver_;
  int client_id_ = 0;
  // Starts true, so is_connected is false until connect starts a client.
  bool closed_ = true;
  bool ending_ = false;          // this program asked for the close or the log-out
  bool set_aside_once_ = false;  // the database was set aside for this client already
  // Empty until the first authorization update of the current client.
  std::optional<AuthState> auth_;
  std::exception_ptr parameters_error_;
  std::uint64_t next_request_ = 0;
  // Keyed by the id sent in "@extra"; an entry goes when its request resumes.
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::vector<std::shared_ptr<asio::steady_timer>> auth_waiters_;
  std::set<std::int64_t> opened_;  // the chats listened to: only their edits are fetched
  MessageHandler on_message_;
  ConnectionHandler on_connection_;
  ClosedHandler on_closed_;
  NoticeHandler on_notice_;
};

}  // namespace

// Only the session path and log file come from the application paths; other options keep
// TdlibOptions' defaults.
TdlibOptions tdlib_options(const AppPaths& paths) {
  TdlibOptions o;
  o.session_path = paths.session_path;
  o.log_file = paths.log_dir / "tdlib.log";
  return o;
}

ClientFactory tdlib_client_factory(TdlibOptions options) {
  return [options](asio::io_context& io, const Credentials& creds) {
    // Checked each time a client is made; a non-empty problem text is thrown as runtime_error.
    if (std::string problem = tdjson_problem(); !problem.empty()) throw std::runtime_error(problem);
    // make_shared gives the ownership that weak_from_this relies on.
    return std::shared_ptr<TelegramClient>(std::make_shared<TdlibClient>(io, creds, options));
  };
}

}  // namespace qv
