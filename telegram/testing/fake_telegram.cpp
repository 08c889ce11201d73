/*
 * The scripted Telegram behind FakeTelegram is a single Shared record under one mutex, which both
 * the script object and every client it makes hold. Each FakeClient registers its handler set as
 * the current delivery point. Client operations record their name, throw any failure queued for
 * that name, then step a small sign-in state machine kept in Shared. inject, set_online and
 * end_session post the matching handler call to the current client's io_context through a weak
 * pointer, so a client destroyed before the post runs never receives it.
 */
#include "telegram/testing/fake_telegram.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>

#include "telegram/errors.h"

namespace qv {

class FakeClient;

// Every field is read and written only with `lock` held. Because the script and the clients share
// ownership, the record outlives any one client.
struct FakeTelegram::Shared {
  mutable std::mutex lock;
  bool authorized = false;
  std::string login_code = "12345";
  std::optional<std::string> password;
  std::string account_name = "Test User";
  std::vector<Dialog> chats;
  std::map<std::string, std::deque<std::exception_ptr>> failures;
  std::map<std::string, std::chrono::milliseconds> delays;
  bool no_code_needed = false;
  // These two fields are the sign-in steps. send_code sets code_requested, and a correct
  // check_code clears it, so a repeated check_code after success throws PHONE_CODE_EXPIRED.
  bool code_requested = false;
  bool password_pending = false;

  int clients_created = 0;
  std::vector<Credentials> credentials;
  std::vector<std::string> codes_sent;
  int code_checks = 0;
  int password_checks = 0;
  int disconnects = 0;
  int log_outs = 0;
  std::set<std::int64_t> open;
  std::vector<std::string> calls;

  // The current client's delivery point, valid while it lives.
  struct Delivery {
    asio::io_context* io = nullptr;
    std::shared_ptr<TelegramClient::MessageHandler> on_message;
    std::shared_ptr<TelegramClient::ConnectionHandler> on_connection;
    std::shared_ptr<TelegramClient::ClosedHandler> on_closed;
  };
  // Points to the delivery of the most recently constructed client; a newer client replaces it.
  std::shared_ptr<Delivery> current;

  // Records the call and throws a queued failure of `op`. REQUIRES: lock held.
  void enter(const std::string& op) {
    calls.push_back(op);
    auto it = failures.find(op);
    if (it != failures.end() && !it->second.empty()) {
      std::exception_ptr e = it->second.front();
      it->second.pop_front();
      std::rethrow_exception(e);
    }
  }
};

namespace {

std::string lower(std::string s) {
  // Casting to unsigned char first keeps bytes above 127 defined for std::tolower.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

class FakeClient : public TelegramClient {
 public:
  FakeClient(std::shared_ptr<FakeTelegram::Shared> shared, asio::io_context& io)
      : s_(std::move(shared)), delivery_(std::make_shared<FakeTelegram::Shared::Delivery>()) {
    delivery_->io = &io;
    delivery_->on_message = std::make_shared<MessageHandler>();
    delivery_->on_connection = std::make_shared<ConnectionHandler>();
    delivery_->on_closed = std::make_shared<ClosedHandler>();
    std::lock_guard g(s_->lock);
    s_->current = delivery_;
  }
  // The client clears `current` only while it still holds its own delivery, so destroying an older
  // client leaves a newer client's delivery in place.
  ~FakeClient() override {
    std::lock_guard g(s_->lock);
    if (s_->current == delivery_) s_->current.reset();
  }

  bool is_connected() const override { return connected_; }
  asio::awaitable<void> connect() override {
    // connected_ lives in this client, not in Shared, so every new client starts disconnected
    // whatever an earlier one did.
    enter("connect");
    connected_ = true;
    co_return;
  }
  asio::awaitable<void> disconnect() override {
    std::lock_guard g(s_->lock);
    s_->enter("disconnect");
    ++s_->disconnects;
    connected_ = false;
    co_return;
  }
  asio::awaitable<bool> is_authorized() override {
    std::lock_guard g(s_->lock);
    s_->enter("is_authorized");
    co_return s_->authorized;
  }
  asio::awaitable<std::string> get_me() override {
    std::lock_guard g(s_->lock);
    s_->enter("get_me");
    // A signed-out account answers 401, as the real Telegram does.
    if (!s_->authorized) throw TelegramError(401, "Unauthorized");
    co_return s_->account_name;
  }
  asio::awaitable<void> load_dialogs() override {
    // The delay comes before enter, so the call is recorded and any queued failure is thrown only
    // after the wait.
    co_await pause("load_dialogs");
    enter("load_dialogs");
    co_return;
  }
  asio::awaitable<SignInStep> send_code(std::string phone) override {
    std::lock_guard g(s_->lock);
    s_->enter("send_code");
    // A new code request cancels any password step left from an earlier sign-in, so sign-in starts
    // over.
    s_->password_pending = false;
    // With no_code_needed, the account is signed in at once and no phone number lands in
    // codes_sent.
    if (s_->no_code_needed) {
      s_->authorized = true;
      co_return SignInStep::kDone;
    }
    s_->codes_sent.push_back(phone);
    s_->code_requested = true;
    co_return SignInStep::kCode;
  }
  asio::awaitable<SignInStep> check_code(std::string code) override {
    std::lock_guard g(s_->lock);
    s_->enter("check_code");
    ++s_->code_checks;
    // A wrong code leaves code_requested set, so the user may try again. A check with no code
    // requested, or after a successful check, is expired.
    if (!s_->code_requested) throw TelegramError(400, "PHONE_CODE_EXPIRED");
    if (code != s_->login_code) throw TelegramError(400, "PHONE_CODE_INVALID");
    s_->code_requested = false;
    if (s_->password) {
      s_->password_pending = true;
      co_return SignInStep::kPassword;
    }
    s_->authorized = true;
    co_return SignInStep::kDone;
  }
  asio::awaitable<void> check_password(std::string password) override {
    std::lock_guard g(s_->lock);
    s_->enter("check_password");
    ++s_->password_checks;
    // A password is accepted only right after check_code returned kPassword.
    if (!s_->password_pending) throw TelegramError(400, "Unexpected authentication step");
    if (!s_->password || password != *s_->password) {
      throw TelegramError(400, "PASSWORD_HASH_INVALID");
    }
    s_->password_pending = false;
    s_->authorized = true;
    co_return;
  }
  asio::awaitable<void> log_out() override {
    std::lock_guard g(s_->lock);
    s_->enter("log_out");
    ++s_->log_outs;
    s_->authorized = false;
    co_return;
  }
  asio::awaitable<std::vector<Dialog>> dialogs() override {
    std::lock_guard g(s_->lock);
    s_->enter("dialogs");
    co_return s_->chats;
  }
  asio::awaitable<ResolvedChat> find_chat(ChatRef ref) override {
    co_await pause("find_chat");
    std::lock_guard g(s_->lock);
    s_->enter("find_chat");
    for (const Dialog& d : s_->chats) {
      // A numeric ref matches by id. A string matches a username ignoring case, so "TestChan"
      // finds "testchan", and chats without a username never match.
      bool hit =
          std::holds_alternative<std::int64_t>(ref)
              ? d.id == std::get<std::int64_t>(ref)
              : !d.username.empty() && lower(d.username) == lower(std::get<std::string>(ref));
      if (hit) co_return ResolvedChat{d.id, d.name};
    }
    // The error depends on the kind of ref that was not found.
    if (std::holds_alternative<std::int64_t>(ref)) throw TelegramError(400, "Chat not found");
    throw TelegramError(400, "USERNAME_NOT_OCCUPIED");
  }
  asio::awaitable<void> open_chats(std::vector<std::int64_t> chats) override {
    std::lock_guard g(s_->lock);
    s_->enter("open_chats");
    // A set: opening a chat twice keeps one entry, and closing an unopened chat does nothing.
    s_->open.insert(chats.begin(), chats.end());
    co_return;
  }
  asio::awaitable<void> close_chats(std::vector<std::int64_t> chats) override {
    std::lock_guard g(s_->lock);
    s_->enter("close_chats");
    for (std::int64_t c : chats) s_->open.erase(c);
    co_return;
  }
  void set_message_handler(MessageHandler handler) override {
    // Handlers are swapped under the lock because posted deliveries read them from the
    // io_context's thread.
    std::lock_guard g(s_->lock);
    *delivery_->on_message = std::move(handler);
  }
  void set_connection_handler(ConnectionHandler handler) override {
    std::lock_guard g(s_->lock);
    *delivery_->on_connection = std::move(handler);
  }
  void set_closed_handler(ClosedHandler handler) override {
    std::lock_guard g(s_->lock);
    *delivery_->on_closed = std::move(handler);
  }

 private:
  // The delay is read under the lock but waited without it, so other calls proceed meanwhile. A
  // zero or unset delay returns without a timer.
  asio::awaitable<void> pause(const std::string& op) {
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard g(s_->lock);
      if (auto it = s_->delays.find(op); it != s_->delays.end()) delay = it->second;
    }
    if (delay.count() == 0) co_return;
    asio::steady_timer timer(*delivery_->io, delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
  void enter(const std::string& op) {
    std::lock_guard g(s_->lock);
    s_->enter(op);
  }

  std::shared_ptr<FakeTelegram::Shared> s_;
  std::shared_ptr<FakeTelegram::Shared::Delivery> delivery_;
  bool connected_ = false;
};

FakeTelegram::FakeTelegram() : shared_(std::make_shared<Shared>()) {}
FakeTelegram::~FakeTelegram() = default;

void FakeTelegram::set_authorized(bool yes) {
  std::lock_guard g(shared_->lock);
  shared_->authorized = yes;
}
void FakeTelegram::set_login_code(std::string code) {
  std::lock_guard g(shared_->lock);
  shared_->login_code = std::move(code);
}
void FakeTelegram::set_password(std::optional<std::string> password) {
  std::lock_guard g(shared_->lock);
  shared_->password = std::move(password);
}
void FakeTelegram::set_account_name(std::string name) {
  std::lock_guard g(shared_->lock);
  shared_->account_name = std::move(name);
}
void FakeTelegram::add_chat(Dialog dialog) {
  std::lock_guard g(shared_->lock);
  shared_->chats.push_back(std::move(dialog));
}
void FakeTelegram::set_delay(const std::string& operation, std::chrono::milliseconds delay) {
  std::lock_guard g(shared_->lock);
  shared_->delays[operation] = delay;
}
void FakeTelegram::set_no_code_needed(bool yes) {
  std::lock_guard g(shared_->lock);
  shared_->no_code_needed = yes;
}
void FakeTelegram::fail_next(const std::string& operation, std::exception_ptr error) {
  std::lock_guard g(shared_->lock);
  shared_->failures[operation].push_back(std::move(error));
}

void FakeTelegram::inject(MessageEvent ev) {
  std::lock_guard g(shared_->lock);
  // With no client, the update is dropped at once.
  if (!shared_->current) return;
  std::weak_ptr<Shared::Delivery> weak = shared_->current;
  // The handler is copied under the lock and called after releasing it, so a handler that calls
  // back into the fake does not block on the mutex it would otherwise still hold.
  asio::post(*shared_->current->io, [weak, s = shared_, ev = std::move(ev)] {
    std::shared_ptr<Shared::Delivery> d = weak.lock();
    if (!d) return;
    TelegramClient::MessageHandler handler;
    {
      std::lock_guard g(s->lock);
      handler = *d->on_message;
    }
    if (handler) handler(ev);
  });
}

void FakeTelegram::set_online(bool online) {
  std::lock_guard g(shared_->lock);
  if (!shared_->current) return;
  std::weak_ptr<Shared::Delivery> weak = shared_->current;
  asio::post(*shared_->current->io, [weak, s = shared_, online] {
    std::shared_ptr<Shared::Delivery> d = weak.lock();
    if (!d) return;
    TelegramClient::ConnectionHandler handler;
    {
      std::lock_guard g(s->lock);
      handler = *d->on_connection;
    }
    if (handler) handler(online);
  });
}

void FakeTelegram::end_session() {
  std::lock_guard g(shared_->lock);
  // The account is signed out even when no client exists to be told.
  shared_->authorized = false;
  if (!shared_->current) return;
  std::weak_ptr<Shared::Delivery> weak = shared_->current;
  asio::post(*shared_->current->io, [weak, s = shared_] {
    std::shared_ptr<Shared::Delivery> d = weak.lock();
    if (!d) return;
    TelegramClient::ClosedHandler handler;
    {
      std::lock_guard g(s->lock);
      handler = *d->on_closed;
    }
    if (handler) handler();
  });
}

// Each getter returns a copy taken under the lock, so the caller can read it while clients keep
// changing the record.
#define QV_FAKE_GETTER(type, name)    \
  type FakeTelegram::name() const {   \
    std::lock_guard g(shared_->lock); \
    return shared_->name;             \
  }
QV_FAKE_GETTER(int, clients_created)
QV_FAKE_GETTER(std::vector<Credentials>, credentials)
QV_FAKE_GETTER(std::vector<std::string>, codes_sent)
QV_FAKE_GETTER(int, code_checks)
QV_FAKE_GETTER(int, password_checks)
QV_FAKE_GETTER(int, disconnects)
QV_FAKE_GETTER(int, log_outs)
QV_FAKE_GETTER(std::vector<std::string>, calls)
#undef QV_FAKE_GETTER

std::set<std::int64_t> FakeTelegram::open_chats() const {
  std::lock_guard g(shared_->lock);
  return shared_->open;
}

bool FakeTelegram::has_message_handler() const {
  std::lock_guard g(shared_->lock);
  // True only when a client exists and its message handler is non-empty.
  return shared_->current && *shared_->current->on_message;
}

ClientFactory FakeTelegram::factory() {
  // Each call counts the client and records its credentials before constructing it. The new client
  // then becomes the current delivery point.
  return [s = shared_](asio::io_context& io, const Credentials& c) {
    {
      std::lock_guard g(s->lock);
      ++s->clients_created;
      s->credentials.push_back(c);
    }
    return std::shared_ptr<TelegramClient>(std::make_shared<FakeClient>(s, io));
  };
}

}  // namespace qv
