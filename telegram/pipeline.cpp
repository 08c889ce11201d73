// The listening half of the worker: start, stop, the heartbeat and the per-message pipeline.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cmath>

#include "app/environment.h"
#include "bridge/clock.h"
#include "bridge/folder_upkeep.h"
#include "bridge/signal_file.h"
#include "history/history.h"
#include "parser/normalize.h"
#include "parser/number_format.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"
#include "telegram/chat_ref.h"
#include "telegram/errors.h"
#include "telegram/message_text.h"
#include "telegram/worker.h"

namespace qv {

struct TelegramWorker::Heartbeat {
  explicit Heartbeat(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  bool stopped = false;
};

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The local wall-clock reading of a Unix time (to the second).
LocalDateTime local_at(double unix_time) {
  LocalDateTime out = local_reading(unix_time);
  // The microseconds only draw the history's pruning lottery; the real clock keeps that at
  // about one append in twenty also when a replay gives whole-second times.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  out.microsecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() % 1'000'000);
  return out;
}

// The parser's reasons that the unreadable-letters hint explains, compared without the
// custom-format note a reason may carry after them.
bool hint_worthy(std::string_view reason) {
  static constexpr std::string_view kNote = "  (custom format tried: ";
  if (size_t at = reason.find(kNote); at != std::string_view::npos) reason = reason.substr(0, at);
  return reason == "no BUY/SELL" || reason == "no stop loss" || reason == "no take profit";
}

}  // namespace

double TelegramWorker::clock_now() const {
  if (event_now) return *event_now;
  return options.clock ? options.clock() : unix_now();
}

asio::awaitable<JobValue> TelegramWorker::start(std::vector<Provider> providers,
                                                std::string out_folder, std::int64_t age_limit) {
  std::shared_ptr<TelegramClient> c = require_client();
  if (!co_await c->is_authorized()) throw UserError("Sign in to Telegram first.");
  co_await stop();
  out_dir = out_folder.empty() ? options.default_out_dir : utf8_to_path(out_folder);
  max_age = age_limit == 0 ? 300 : age_limit;
  std::filesystem::create_directories(out_dir);
  co_await c->load_dialogs();

  std::vector<std::pair<std::int64_t, std::vector<ListenProvider>>> chats;
  std::unordered_map<std::int64_t, size_t> index;
  for (const Provider& p : providers) {
    if (!p.enabled || p.chat_id == 0) continue;
    ListenProvider lp{p, std::nullopt};
    if (!trim_space(p.sender_filter).empty()) {
      std::exception_ptr failure;
      try {
        lp.sender_id = (co_await resolve_chat(p.sender_filter)).id;
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        log("[" + p.name + "] sender filter not found (" + friendly_error(failure) +
            ") - provider skipped");
        continue;
      }
    }
    auto [at, fresh] = index.try_emplace(p.chat_id, chats.size());
    if (fresh) chats.emplace_back(p.chat_id, std::vector<ListenProvider>{});
    chats[at->second].second.push_back(std::move(lp));
  }
  if (chats.empty())
    throw UserError("No enabled providers. Add one in the 'Signal providers' tab.");

  by_chat = std::move(chats);
  chat_index = std::move(index);
  std::vector<std::int64_t> ids;
  std::vector<std::string> names;
  for (const auto& [chat, list] : by_chat) {
    ids.push_back(chat);
    for (const ListenProvider& lp : list) names.push_back(lp.p.name);
  }
  co_await c->open_chats(ids);
  open_chats = ids;
  c->set_message_handler([this](const MessageEvent& ev) { on_message(ev); });
  hb_task = std::make_shared<Heartbeat>(io_);
  beat(out_dir);
  asio::co_spawn(io_, heartbeat(hb_task, out_dir), asio::detached);
  listening = true;
  connection_lost = false;
  log("Listening to " + std::to_string(by_chat.size()) + " chat(s): " + join(names, ", "));
  log("Signals go to: " + path_to_utf8(out_dir));
  co_return JobValue{};
}

// Leaves the client without handlers and the heartbeat stopped before the loop ends.
void TelegramWorker::teardown() {
  if (client) {
    client->set_message_handler({});
    client->set_connection_handler({});
    // Released here, on the worker thread, while the loop still exists (unless a suspended
    // job still holds it; then it goes with that job).
    client.reset();
  }
  stop_heartbeat();
  listening = false;
}

void TelegramWorker::stop_heartbeat() {
  if (!hb_task) return;
  hb_task->stopped = true;
  hb_task->timer.cancel();
  hb_task.reset();
}

asio::awaitable<JobValue> TelegramWorker::stop() {
  std::shared_ptr<TelegramClient> c = client;
  if (c) c->set_message_handler({});
  stop_heartbeat();
  if (listening) log("Stopped listening.");
  listening = false;
  connection_lost = false;
  std::vector<std::int64_t> opened = std::move(open_chats);
  open_chats.clear();
  if (c && !opened.empty()) {
    try {
      co_await c->close_chats(std::move(opened));
    } catch (const std::exception&) {
      // A chat left open only costs updates nobody handles.
    }
  }
  co_return JobValue{};
}

void TelegramWorker::beat(const std::filesystem::path& dir) {
  const double now = clock_now();
  write_heartbeat(dir, static_cast<std::int64_t>(now));
  cleanup_bridge_files(dir, now);
}

// The first beat is made by `start` itself, so the heartbeat file is there when it returns.
asio::awaitable<void> TelegramWorker::heartbeat(std::shared_ptr<Heartbeat> hb,
                                                std::filesystem::path dir) {
  while (!hb->stopped) {
    hb->timer.expires_after(options.heartbeat_interval);
    std::error_code ec;
    co_await hb->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (hb->stopped) break;
    beat(dir);
  }
}

void TelegramWorker::on_connection(bool online) {
  if (!listening) return;
  if (!online && !connection_lost) {
    connection_lost = true;
    log("Telegram connection lost - reconnecting...");
  } else if (online && connection_lost) {
    connection_lost = false;
    log("Telegram connection restored.");
  }
}

void TelegramWorker::on_message(const MessageEvent& ev) {
  if (!listening) return;
  const auto at = chat_index.find(ev.chat);
  if (at == chat_index.end()) return;
  event_now = ev.now;
  try {
    handle_message(ev, by_chat[at->second].second);
  } catch (const std::exception& e) {
    try {
      log("Handler error: " + error_text(e));
    } catch (...) {
    }
  } catch (...) {
    try {
      log("Handler error: unknown error");
    } catch (...) {
    }
  }
  event_now.reset();
}

void TelegramWorker::handle_message(const MessageEvent& ev,
                                    const std::vector<ListenProvider>& providers) {
  const std::int64_t chat = ev.chat;
  const std::string key = std::to_string(chat) + ":" + std::to_string(ev.id);
  const std::string& text = ev.text;
  // The preview and the letters hint depend on the text alone: made once, and only for the log
  // lines that show them.
  std::optional<std::string> preview_text, hint_text;
  const auto preview = [&]() -> const std::string& {
    if (!preview_text) preview_text = message_preview(text);
    return *preview_text;
  };
  const auto hint = [&]() -> const std::string& {
    if (!hint_text) hint_text = unreadable_hint(text);
    return *hint_text;
  };

  if (state.is_seen(key)) {
    if (ev.edit) {
      std::vector<std::string> names;
      for (const ListenProvider& lp : providers) names.push_back(lp.p.name);
      log("[" + join(names, ", ") + "] edit of an already-processed message - ignored  |  " +
          preview());
    }
    return;
  }

  std::shared_ptr<const CustomRules> snapshot = rules.current();
  for (const ListenProvider& lp : providers) {
    const Provider& p = lp.p;
    if (lp.sender_id && ev.sender != *lp.sender_id) continue;
    ParseResult parsed = parse_signal(text, p, snapshot.get());
    if (!parsed.ok()) {
      std::string extra = hint_worthy(parsed.reason) ? hint() : "";
      log("[" + p.name + "] ignored: " + parsed.reason + extra + "  |  " + preview());
      continue;
    }
    const Signal& sig = *parsed.sig;

    const auto ts = static_cast<std::int64_t>(std::trunc(ev.date));
    const double now = clock_now();
    const double age = now - static_cast<double>(ts);
    if (age < -30 && now - clock_warned > 600) {
      clock_warned = now;
      log("WARNING: this PC's clock is " + fmt_age(age) +
          " behind Telegram. Turn on Windows 'Set time automatically' so signal ages are right.");
    }
    if (age > static_cast<double>(max_age)) {
      state.mark(key, false);
      if (ev.edit) {
        log("[" + p.name + "] edited message (original posted " + fmt_age(age) +
            " ago) - skipped  |  " + preview());
      } else {
        log("[" + p.name + "] signal too old (" + fmt_age(age) + ") - skipped  |  " + preview());
      }
      return;
    }

    const std::string action = sig.action_text();
    std::erase_if(
        recent, [&](const auto& entry) { return now - entry.second.time > DUPLICATE_WINDOW_SEC; });
    const std::pair<std::int64_t, std::string> dkey{chat, collapse_space(normalize(text))};
    if (auto dup = recent.find(dkey); dup != recent.end()) {
      state.mark(key, false);
      log("[" + p.name + "] duplicate of #" + std::to_string(dup->second.uid) +
          " (same message within " + std::to_string(DUPLICATE_WINDOW_SEC) + "s) - skipped");
      return;
    }

    if (action == "MODIFY_SL" || action == "MODIFY_TP") {
      auto ref = ref_price.find({chat, sig.symbol});
      double val = sig.price.value_or(0.0);
      if (ref != ref_price.end() && ref->second != 0.0 &&
          !(ref->second * 0.5 <= val && val <= ref->second * 1.5)) {
        state.mark(key, false);
        log("[" + p.name + "] ignored: " + spaced(action) + " " + general_text(val) +
            " is not a real price (last signal near " + general_text(ref->second) + ")  |  " +
            preview());
        return;
      }
    }

    const bool is_mgmt = action != "TRADE";
    const std::int64_t uid = state.mark(key);
    write_signal(out_dir, uid, p.name, chat, ev.id, ts, sig, options.signal_writes);
    recent[dkey] = Recent{now, uid};
    if (!is_mgmt) {
      ref_price[{chat, sig.symbol}] =
          sig.entry_lo != 0.0 ? (sig.entry_lo + sig.entry_hi) / 2 : sig.sl;
    }

    const LocalDateTime when = local_at(now);
    SignalRow row{local_time_text(when), uid, p.name, sig};
    if (is_mgmt) {
      std::string detail = spaced(action);
      if (action == "CLOSE_PARTIAL") {
        detail = "close " + general_text(sig.pct.value_or(50.0)) + "%";
        if (sig.be.value_or(0)) detail += " + breakeven";
      } else if (action == "MODIFY_SL") {
        detail = "move SL to " + real_text(sig.price.value_or(0.0));
      } else if (action == "MODIFY_TP") {
        detail = "move TP to " + real_text(sig.price.value_or(0.0));
      } else if (action == "MODIFY_BE") {
        detail = "SL to breakeven";
      }
      log("[" + p.name + "] " + detail + " -> " + sig.symbol);
      emit(SignalItem{std::move(row)});
    } else {
      Signal record = sig;
      record.uid = uid;
      history_append(options.history_path, p.name, record, when);
      emit(SignalItem{std::move(row)});
      std::string line = "[" + p.name + "] SIGNAL #" + std::to_string(uid) + ": " + describe(sig);
      if (sig.format && !sig.format->empty()) line += "  [custom format: " + *sig.format + "]";
      log(line);
    }
    return;
  }
}

}  // namespace qv
