// Signing in: the client made from the credentials, the login code, the two-step password.
#include "telegram/account.h"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/text.h"
#include "telegram/errors.h"

namespace qv {

namespace {

// The API id as an integer; surrounding white space is allowed, anything else is not.
// Telegram's API ids are positive 32-bit numbers: any other is refused as Telegram refuses an
// unknown one.
std::int64_t parse_api_id(std::string_view text) {
  // The trimmed text must be consumed whole by from_chars: "12ab" and "+5" (from_chars takes no
  // plus sign) throw invalid_argument. Digits too many for 64 bits, zero, negatives and values
  // above the 32-bit maximum throw API_ID_INVALID instead.
  std::string_view t = trimmed(text);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  const bool whole = !t.empty() && end == t.data() + t.size();
  if (!whole || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    throw std::invalid_argument("API ID must be a whole number.");
  }
  if (ec != std::errc() || v <= 0 || v > std::numeric_limits<std::int32_t>::max()) {
    throw TelegramError(400, "API_ID_INVALID");
  }
  return v;
}

}  // namespace

Account::Account(asio::io_context& io, UiQueue& q, Listener& listener, ClientFactory make_client)
    : io_(io), q_(q), listener_(listener), make_client_(std::move(make_client)) {}

void Account::log(std::string text) { q_.put(LogItem{std::move(text)}); }

std::shared_ptr<TelegramClient> Account::require_client() {
  if (!client_) throw UserError("Not connected to Telegram yet. Open the Telegram account tab.");
  return client_;
}

asio::awaitable<JobValue> Account::connect(std::string api_id, std::string api_hash) {
  Credentials wanted{parse_api_id(api_id), std::string(trimmed(api_hash))};
  // Credentials are parsed before anything changes, so a bad id leaves the current client in
  // place; the client is rebuilt only when there is none or the parsed credentials differ from
  // those it was made with.
  if (!client_ || !api_ || *api_ != wanted) {
    if (client_) {
      // A listening session would go quiet with the old client: end it visibly first.
      co_await listener_.stop(client_);
      // client_ and api_ are cleared before the disconnect is awaited, so a job running during
      // that suspension finds no client rather than one being closed.
      std::shared_ptr<TelegramClient> old = std::move(client_);
      api_.reset();
      try {
        co_await old->disconnect();
      } catch (const std::exception&) {
        // The old client is dropped either way.
      }
    }
    std::shared_ptr<TelegramClient> fresh = make_client_(io_, wanted);
    fresh->set_connection_handler([this](bool online) { listener_.on_connection(online); });
    fresh->set_closed_handler([this] { on_session_closed(); });
    fresh->set_notice_handler([this](const std::string& line) { log(line); });
    client_ = std::move(fresh);
    api_ = wanted;
  }
  std::shared_ptr<TelegramClient> c = client_;
  if (!c->is_connected()) co_await c->connect();
  // An open but unsigned session yields the empty value; a signed-in one also loads the chat list
  // before returning the name.
  if (!co_await c->is_authorized()) co_return JobValue{};
  std::string name = co_await c->get_me();
  co_await c->load_dialogs();
  co_return name;
}

asio::awaitable<JobValue> Account::send_code(std::string api_id, std::string api_hash,
                                             std::string phone_number) {
  JobValue name = co_await connect(std::move(api_id), std::move(api_hash));
  // A non-empty name means the session is already signed in, so no code is sent and the phone and
  // password state stay untouched.
  if (auto* text = std::get_if<std::string>(&name); text && !text->empty()) co_return name;
  phone_ = std::string(trimmed(phone_number));
  need_password_ = false;
  std::shared_ptr<TelegramClient> c = require_client();
  SignInStep step = co_await c->send_code(*phone_);
  if (step == SignInStep::kDone) co_return co_await signed_in(c);
  // The flag steers the next sign_in straight to check_password without a code.
  need_password_ = step == SignInStep::kPassword;
  co_return JobValue{};
}

asio::awaitable<JobValue> Account::signed_in(std::shared_ptr<TelegramClient> c) {
  need_password_ = false;
  std::string name = co_await c->get_me();
  co_await c->load_dialogs();
  co_return name;
}

asio::awaitable<JobValue> Account::sign_in(std::string code, std::string password) {
  std::shared_ptr<TelegramClient> c = require_client();
  if (need_password_) {
    if (password.empty()) throw NeedPassword();
    co_await c->check_password(password);
  } else {
    if (!phone_ || phone_->empty()) throw UserError("Click 'Send code' first.");
    SignInStep step = co_await c->check_code(std::string(trimmed(code)));
    // need_password_ is set before NeedPassword can be thrown, so the retry with a password skips
    // the code, which Telegram has already accepted.
    if (step == SignInStep::kPassword) {
      need_password_ = true;
      if (password.empty()) throw NeedPassword();
      co_await c->check_password(password);
    }
  }
  co_return co_await signed_in(c);
}

asio::awaitable<JobValue> Account::log_out() {
  co_await listener_.stop(client_);
  if (!client_) co_return JobValue{};
  std::shared_ptr<TelegramClient> c = client_;
  co_await c->log_out();
  // connect may have swapped in a new client while log_out was suspended; only the client that was
  // logged out is forgotten.
  if (client_ == c) {
    client_.reset();
    api_.reset();
  }
  co_return JobValue{};
}

// Unlike log_out, client_ and the credentials are kept; only the connection closes.
asio::awaitable<JobValue> Account::shutdown() {
  co_await listener_.stop(client_);
  if (client_) {
    std::shared_ptr<TelegramClient> c = client_;
    co_await c->disconnect();
  }
  co_return JobValue{};
}

asio::awaitable<JobValue> Account::session_end() {
  // A timer set to the far end of time never fires by itself, so the job waits until
  // on_session_closed cancels it; the error is redirected so that cancellation ends the job
  // normally instead of throwing.
  auto t = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
  session_end_waiters_.push_back(t);
  std::error_code ec;
  co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return JobValue{};
}

// client_ and api_ are kept, but the phone and password state are cleared, so sign_in refuses
// until a code is sent again.
void Account::on_session_closed() {
  const bool was_listening = listener_.session_closed(client_.get());
  phone_.reset();
  need_password_ = false;
  log(was_listening ? "Telegram ended this session (logged out from another device?) - "
                      "stopped listening. Sign in again on the Telegram account tab."
                    : "Telegram ended this session (logged out from another device?). Sign in "
                      "again on the Telegram account tab.");
  for (auto& t : session_end_waiters_) t->cancel();
  session_end_waiters_.clear();
}

void Account::teardown() {
  listener_.teardown(client_.get());
  session_end_waiters_.clear();
  if (client_) {
    client_->set_connection_handler({});
    // Released here, on the worker thread, while the loop still exists (unless a suspended
    // job still holds it; then it goes with that job).
    client_.reset();
  }
}

}  // namespace qv
