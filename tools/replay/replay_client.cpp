/*
 * Turns JSON lines into message updates and supplies a Telegram client whose calls all succeed
 * without a network. replay_event parses one line without throwing and converts chat, id and
 * sender through whole_number, so no out-of-range real is ever cast. read_replay_lines passes each
 * non-blank line through replay_event and hands the result to play, or the line's number to
 * skipped. The client's own state here is connected_, set by connect and cleared by disconnect.
 */
#include "tools/replay/replay_client.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "telegram/errors.h"

namespace qv {

namespace {

// 2^63: times and whole numbers of a line must lie within it in size.
constexpr double kWholeRange = 9223372036854775808.0;

// A whole number as a line may write it: an integer, or a real within the range of one (its
// whole part). Nothing for a real beyond that range; other values throw as json's get does.
std::optional<std::int64_t> whole_number(const nlohmann::json& v) {
  if (!v.is_number_float()) return v.get<std::int64_t>();
  const double d = v.get<double>();
  // The negated test also rejects NaN; the upper bound is exclusive because 2^63 does not fit in
  // int64, so 9.3e18 gives nothing while -9.2e18 converts.
  if (!(d >= -kWholeRange && d < kWholeRange)) return std::nullopt;
  // The cast truncates toward zero, so 7.9 becomes 7.
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::optional<MessageEvent> replay_event(const std::string& line) {
  // Malformed text gives a discarded value, which the is_object test below rejects.
  nlohmann::json j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || !j.contains("chat") || !j.contains("id")) return std::nullopt;
  try {
    const std::optional<std::int64_t> chat = whole_number(j.at("chat"));
    const std::optional<std::int64_t> id = whole_number(j.at("id"));
    const std::optional<std::int64_t> sender =
        j.contains("sender") ? whole_number(j["sender"]) : std::int64_t{0};
    if (!chat || !id || !sender) return std::nullopt;
    MessageEvent ev;
    ev.chat = *chat;
    ev.id = *id;
    ev.date = j.value("date", 0.0);
    if (!(std::abs(ev.date) < kWholeRange)) return std::nullopt;
    ev.sender = *sender;
    ev.text = j.value("text", std::string());
    ev.edit = j.value("edit", false);
    // A bad or oversized "now" leaves the field unset instead of failing the line.
    if (j.contains("now") && j["now"].is_number() && std::abs(j["now"].get<double>()) < kWholeRange)
      ev.now = j["now"].get<double>();
    return ev;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void read_replay_lines(std::istream& in, const std::function<void(const MessageEvent&)>& play,
                       const std::function<void(long line_no)>& skipped) {
  std::string line;
  long line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // Blank lines are still counted, so skipped numbers match the file's own lines.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (std::optional<MessageEvent> ev = replay_event(line)) {
      play(*ev);
    } else {
      skipped(line_no);
    }
  }
}

asio::awaitable<void> ReplayClient::connect() {
  connected_ = true;
  co_return;
}
asio::awaitable<void> ReplayClient::disconnect() {
  connected_ = false;
  co_return;
}
asio::awaitable<bool> ReplayClient::is_authorized() { co_return true; }
asio::awaitable<std::string> ReplayClient::get_me() { co_return "Replay"; }
asio::awaitable<void> ReplayClient::load_dialogs() { co_return; }
asio::awaitable<SignInStep> ReplayClient::send_code(std::string) { co_return SignInStep::kDone; }
asio::awaitable<SignInStep> ReplayClient::check_code(std::string) { co_return SignInStep::kDone; }
asio::awaitable<void> ReplayClient::check_password(std::string) { co_return; }
asio::awaitable<void> ReplayClient::log_out() { co_return; }
asio::awaitable<std::vector<Dialog>> ReplayClient::dialogs() { co_return std::vector<Dialog>{}; }
asio::awaitable<ResolvedChat> ReplayClient::find_chat(ChatRef ref) {
  // A numeric reference resolves to itself, with its digits as the title.
  if (auto* id = std::get_if<std::int64_t>(&ref)) co_return ResolvedChat{*id, std::to_string(*id)};
  throw TelegramError(400, "USERNAME_NOT_OCCUPIED");
}
asio::awaitable<void> ReplayClient::open_chats(std::vector<std::int64_t>) { co_return; }
asio::awaitable<void> ReplayClient::close_chats(std::vector<std::int64_t>) { co_return; }

}  // namespace qv
