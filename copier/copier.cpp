#include "copier/copier.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "app/constants.h"
#include "app/environment.h"
#include "bridge/clock.h"
#include "bridge/signal_file.h"
#include "copier/message_text.h"
#include "history/history.h"
#include "parser/normalize.h"
#include "parser/number_format.h"
#include "parser/validation.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// What a copied management command does, as its log line says it.
std::string command_detail(const Signal& sig, const std::string& action) {
  if (action == "CLOSE_PARTIAL") {
    std::string detail = "close " + general_text(sig.pct.value_or(50.0)) + "%";
    if (sig.be.value_or(0)) detail += " + breakeven";
    return detail;
  }
  if (action == "MODIFY_SL") return "move SL to " + real_text(sig.price.value_or(0.0));
  if (action == "MODIFY_TP") return "move TP to " + real_text(sig.price.value_or(0.0));
  if (action == "MODIFY_BE") return "SL to breakeven";
  return spaced(action);
}

// The number in a name "qvsig_<digits>.tmp", or nothing.
std::optional<std::int64_t> temp_signal_number(const std::string& name) {
  constexpr std::string_view kTmp = ".tmp";
  if (!name.starts_with(FILE_PREFIX) || !name.ends_with(kTmp)) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(
      FILE_PREFIX.size(), name.size() - FILE_PREFIX.size() - kTmp.size());
  std::int64_t uid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || uid < 1)
    return std::nullopt;
  return uid;
}

}  // namespace

SignalCopier::SignalCopier(State& state, CopierOptions options)
    : state(state), options(std::move(options)), own_random(std::random_device{}()) {}

std::uint32_t SignalCopier::draw() {
  return options.random ? options.random() : static_cast<std::uint32_t>(own_random());
}

void SignalCopier::recover(const fs::path& out_dir, double now) noexcept {
  try {
    if (!history_checked) {
      history_checked = true;
      // A crash after the rename and before the history append leaves the last record's row
      // out; any earlier record was finished before the next one began.
      const std::optional<State::Record>& last = state.last_loaded_record();
      if (last && last->uid > 0 && !last->note.empty() &&
          history_last_uid(options.history_path) != std::to_string(last->uid)) {
        history_append_row(options.history_path, last->note, local_reading(now), false);
      }
    }
    if (!recovered.insert(out_dir).second) return;
    std::error_code ec;
    for (fs::directory_iterator it(out_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::optional<std::int64_t> uid =
          temp_signal_number(path_to_utf8(it->path().filename()));
      if (!uid) continue;
      std::error_code file_ec;
      if (!it->is_regular_file(file_ec)) continue;
      if (state.holds_number(*uid)) {
        // Complete (it was flushed before its number was recorded): put it in place.
        try {
          commit_temp_file(it->path(), signal_file_path(out_dir, *uid), options.signal_writes);
        } catch (const std::exception&) {
          recovered.erase(out_dir);  // try again next time
        }
      } else {
        // Never recorded: the message is still unhandled and gets a new file when it comes.
        fs::remove(it->path(), file_ec);
      }
    }
  } catch (...) {
    // Recovery is retried at the next start; copying goes on.
  }
}

CopyOutcome SignalCopier::copy(const IncomingMessage& msg, std::string_view provider_name,
                               const Signal& sig, const fs::path& out_dir, std::int64_t max_age,
                               double now) {
  const std::string key = std::to_string(msg.chat) + ":" + std::to_string(msg.id);
  const std::string name(provider_name);
  CopyOutcome out;

  const auto ts = static_cast<std::int64_t>(std::trunc(msg.date));
  const double age = now - static_cast<double>(ts);
  if (age < -30 && now - clock_warned > 600) {
    clock_warned = now;
    out.notes.push_back(
        "WARNING: this PC's clock is " + fmt_age(age) +
        " behind Telegram. Turn on Windows 'Set time automatically' so signal ages are right.");
  }
  if (age > static_cast<double>(max_age)) {
    state.record(key, 0);
    out.status = CopyStatus::too_old;
    out.line = msg.edit ? "[" + name + "] edited message (original posted " + fmt_age(age) +
                              " ago) - skipped  |  " + message_preview(msg.text)
                        : "[" + name + "] signal too old (" + fmt_age(age) + ") - skipped  |  " +
                              message_preview(msg.text);
    return out;
  }

  const std::string action = sig.action_text();
  std::erase_if(recent,
                [&](const auto& entry) { return now - entry.second.time > DUPLICATE_WINDOW_SEC; });
  const std::pair<std::int64_t, std::string> dkey{msg.chat, collapse_space(normalize(msg.text))};
  if (auto dup = recent.find(dkey); dup != recent.end()) {
    state.record(key, 0);
    out.status = CopyStatus::duplicate;
    out.uid = dup->second.uid;
    out.line = "[" + name + "] duplicate of #" + std::to_string(dup->second.uid) +
               " (same message within " + std::to_string(DUPLICATE_WINDOW_SEC) + "s) - skipped";
    return out;
  }

  if (action == "MODIFY_SL" || action == "MODIFY_TP") {
    auto ref = ref_price.find({msg.chat, sig.symbol});
    const double val = sig.price.value_or(0.0);
    if (ref != ref_price.end() && ref->second != 0.0 &&
        !(ref->second * 0.5 <= val && val <= ref->second * 1.5)) {
      state.record(key, 0);
      out.status = CopyStatus::implausible_price;
      out.line = "[" + name + "] ignored: " + spaced(action) + " " + general_text(val) +
                 " is not a real price (last signal near " + general_text(ref->second) + ")  |  " +
                 message_preview(msg.text);
      return out;
    }
  }

  CopyOutcome done = deliver(key, provider_name, msg.chat, msg.id, ts, sig, out_dir, now);
  done.notes = std::move(out.notes);
  recent[dkey] = Recent{now, done.uid};
  if (sig.action_text() == "TRADE") {
    ref_price[{msg.chat, sig.symbol}] =
        sig.entry_lo != 0.0 ? (sig.entry_lo + sig.entry_hi) / 2 : sig.sl;
    std::string line = "[" + name + "] SIGNAL #" + std::to_string(done.uid) + ": " + describe(sig);
    if (sig.format && !sig.format->empty()) line += "  [custom format: " + *sig.format + "]";
    done.line = std::move(line);
  } else {
    done.line = "[" + name + "] " + command_detail(sig, action) + " -> " + sig.symbol;
  }
  return done;
}

CopyOutcome SignalCopier::send_manual(std::string_view provider_name, std::int64_t chat_id,
                                      const Signal& sig, const fs::path& out_dir, double now) {
  const auto ts = static_cast<std::int64_t>(now);
  const std::string key = fmt::format("manual:{}:{:06x}", ts, draw() & 0xFFFFFFu);
  CopyOutcome done = deliver(key, provider_name, chat_id, std::nullopt, ts, sig, out_dir, now);
  done.line =
      "[" + std::string(provider_name) + "] MANUAL " + sig.action_text() + ": sent to MT4/MT5";
  return done;
}

CopyOutcome SignalCopier::deliver(const std::string& key, std::string_view provider_name,
                                  std::int64_t chat_id, std::optional<std::int64_t> msg_id,
                                  std::int64_t ts, const Signal& sig, const fs::path& out_dir,
                                  double now) {
  recover(out_dir, now);
  const std::int64_t uid = state.next_number();
  // Built first: a signal that cannot be written leaves nothing behind, not even the folder.
  const std::string text =
      signal_file_text(uid, provider_name, chat_id, msg_id.value_or(uid), ts, sig);
  const LocalDateTime when = local_reading(now);
  Signal record = sig;
  record.uid = uid;
  const std::string row_text =
      sig.action_text() == "TRADE" ? history_row_text(provider_name, record, when) : "";

  fs::create_directories(out_dir);
  const fs::path final_path = signal_file_path(out_dir, uid);
  fs::path temp = final_path;
  temp.replace_extension(".tmp");
  const auto step = [this](CopyStep done) {
    if (options.after_step) options.after_step(done);
  };
  try {
    write_temp_file(temp, text, options.signal_writes);
    step(CopyStep::temp_written);
    state.record(key, uid, row_text);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
  step(CopyStep::recorded);
  commit_temp_file(temp, final_path, options.signal_writes);
  step(CopyStep::in_place);

  CopyOutcome out;
  out.status = CopyStatus::copied;
  out.uid = uid;
  out.row = SignalRow{local_time_text(when), uid, std::string(provider_name), sig,
                      SignalTimes{static_cast<double>(ts), now, 0}};
  if (sig.action_text() == "TRADE") {
    try {
      history_append_row(options.history_path, row_text, when, draw() % HISTORY_PRUNE_ONE_IN == 0);
    } catch (...) {
      out.history_error = std::current_exception();
    }
    step(CopyStep::history_written);
  }
  return out;
}

}  // namespace qv
