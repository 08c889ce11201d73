#include "copier/copier.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "app/constants.h"
#include "app/environment.h"
#include "app/file_names.h"
#include "bridge/ack_file.h"
#include "bridge/clock.h"
#include "bridge/signal_file.h"
#include "copier/message_text.h"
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

// The number in a name "qvsig_<digits><suffix>", or nothing.
std::optional<std::int64_t> signal_number(const std::string& name, std::string_view suffix) {
  if (!file_name_matches(name, FILE_PREFIX, suffix)) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(
      FILE_PREFIX.size(), name.size() - FILE_PREFIX.size() - suffix.size());
  std::int64_t uid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || uid < 1)
    return std::nullopt;
  return uid;
}

std::optional<std::int64_t> whole_number(const AckFields& fields, std::string_view key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  const std::string& text = it->second;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Signal files whose messages use_folder records as handled, at most: the newest. Only a
// message posted within the age limit can be copied at all, and remembering thousands would
// push the state's own recent keys out.
constexpr size_t kAdoptedMost = 1000;

// The key=value lines of a signal or acknowledgement file (both are read the way the
// acknowledgement reader reads them); nothing for a file too big to be one of ours.
std::optional<AckFields> small_file_fields(const fs::path& path) {
  constexpr std::uintmax_t kLargest = 64 * 1024;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kLargest) return std::nullopt;
  try {
    return read_ack(path);
  } catch (const std::exception&) {
    return std::nullopt;  // gone meanwhile (the window deletes acknowledgements it has read)
  }
}

// What an output folder shows, in one pass over its names.
struct FolderScan {
  // The highest number of a signal or acknowledgement file, and that file.
  std::int64_t highest = 0;
  std::string highest_file;
  // Signal files (number, path) the state does not know and that are newer than the oldest
  // it does know, at most kAdoptedMost of the newest, oldest first.
  std::vector<std::pair<std::int64_t, fs::path>> unknown;
  // Temporary signal files (path, number) of copies a crash cut short.
  std::vector<std::pair<fs::path, std::int64_t>> temps;
};

FolderScan scan_output_folder(const fs::path& out_dir,
                              const std::vector<std::pair<std::string, std::int64_t>>& seen) {
  std::unordered_set<std::int64_t> known;
  std::int64_t oldest_known = 0;
  for (const auto& [key, uid] : seen) {
    if (uid <= 0) continue;
    known.insert(uid);
    if (oldest_known == 0 || uid < oldest_known) oldest_known = uid;
  }
  FolderScan scan;
  const auto saw = [&scan](std::int64_t uid, const fs::path& file) {
    if (uid <= scan.highest) return;
    scan.highest = uid;
    scan.highest_file = path_to_utf8(file);
  };
  std::error_code ec;
  for (fs::directory_iterator it(out_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::optional<std::string> name = file_name_utf8(it->path());
    std::error_code file_ec;
    if (!name || !it->is_regular_file(file_ec)) continue;
    if (const std::optional<std::int64_t> uid = signal_number(*name, ".txt")) {
      saw(*uid, it->path());
      // Older than anything the state remembers: its message left the state's memory long
      // ago, as it would have anyway.
      if (!known.contains(*uid) && *uid > oldest_known) scan.unknown.emplace_back(*uid, it->path());
    } else if (const std::optional<std::int64_t> temp = signal_number(*name, ".tmp")) {
      // Not a number to stay above: no expert advisor ever saw a file under it.
      scan.temps.emplace_back(it->path(), *temp);
    } else if (file_name_matches(*name, ACK_PREFIX, ".txt")) {
      if (const std::optional<AckFields> fields = small_file_fields(it->path())) {
        if (const std::optional<std::int64_t> uid = whole_number(*fields, "UID")) {
          saw(*uid, it->path());
        }
      }
    }
  }
  std::sort(scan.unknown.begin(), scan.unknown.end());
  if (scan.unknown.size() > kAdoptedMost) {
    scan.unknown.erase(scan.unknown.begin(), scan.unknown.end() - kAdoptedMost);
  }
  return scan;
}

}  // namespace

SignalCopier::SignalCopier(State& state, CopierOptions options)
    : state(state),
      options(std::move(options)),
      own_random(std::random_device{}()),
      // Rows the last run recorded and the start did not find in the history go in first.
      history_behind(!state.unconfirmed_notes().empty()) {
  for (const State::RecentCopy& r : state.recent_copies()) recent[r.fingerprint] = {r.date, r.uid};
}

std::uint32_t SignalCopier::draw() {
  return options.random ? options.random() : static_cast<std::uint32_t>(own_random());
}

std::vector<std::string> SignalCopier::use_folder(const fs::path& out_dir) {
  // A folder deleted meanwhile took its lock file along: it is taken afresh.
  std::error_code exists_ec;
  if (folder == out_dir && fs::is_directory(out_dir, exists_ec)) return {};
  fs::create_directories(out_dir);
  try {
    // Taking the new folder's lock releases the previous one.
    folder_lock =
        FolderLock::acquire(out_dir, OUTPUT_LOCK_FILE, {options.program, current_process_id(), 0});
  } catch (const FolderBusy& busy) {
    throw FolderBusy(out_dir, busy.holder(),
                     "The output folder " + path_to_utf8(out_dir) + " is in use by " +
                         holder_description(busy.holder()) +
                         ". Only one program may write signals there at a time: close it, or "
                         "choose another output folder.");
  }
  folder.reset();

  const FolderScan scan = scan_output_folder(out_dir, state.seen_entries());
  std::vector<std::pair<std::string, std::int64_t>> handled;
  for (const auto& [uid, file] : scan.unknown) {
    const std::optional<AckFields> fields = small_file_fields(file);
    if (!fields) continue;
    const std::optional<std::int64_t> chat = whole_number(*fields, "CHAT"),
                                      msg = whole_number(*fields, "MSG");
    // A manual signal carries its own number as the message id: it stands for no message.
    if (chat && msg && *msg != uid) {
      handled.emplace_back(std::to_string(*chat) + ":" + std::to_string(*msg), uid);
    }
  }

  std::vector<std::string> lines;
  if (scan.highest > 0) {
    try {
      state.raise_above(scan.highest, scan.highest_file);
    } catch (const std::system_error& e) {
      // Raised in memory all the same; the same file raises it again at the next start.
      lines.push_back(
          fmt::format("The raised signal number could not be saved ({}).", std::string(e.what())));
    }
  }
  size_t adopted = 0;
  for (const auto& [key, uid] : handled) {
    if (state.remember(key, uid)) ++adopted;
  }
  std::vector<std::string> told = state.take_notices();
  lines.insert(lines.begin(), told.begin(), told.end());
  if (adopted > 0) {
    lines.push_back(fmt::format(
        "{} message(s) whose signal files are in {} were not in the saved state: they count as "
        "handled and are not copied again.",
        adopted, path_to_utf8(out_dir)));
  }

  bool finished = true;
  for (const auto& [temp, uid] : scan.temps) {
    if (state.holds_number(uid)) {
      // Complete (it was flushed before its number was recorded): put it in place.
      try {
        commit_temp_file(temp, signal_file_path(out_dir, uid), options.signal_writes);
      } catch (const std::exception&) {
        finished = false;  // tried again when the folder is next taken
      }
    } else {
      // Never recorded: the message is still unhandled and gets a new file when it comes.
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
  }
  if (finished) folder = out_dir;
  return lines;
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
  // By Telegram's dates, not this computer's clock: a clock set back must not make a later
  // repost a duplicate, nor a restart forget the copies of the last minutes.
  std::erase_if(recent, [&](const auto& entry) {
    return msg.date - entry.second.date > DUPLICATE_WINDOW_SEC;
  });
  const std::string fingerprint =
      duplicate_fingerprint(msg.chat, collapse_space(normalize(msg.text)));
  if (auto dup = recent.find(fingerprint);
      dup != recent.end() && std::abs(msg.date - dup->second.date) <= DUPLICATE_WINDOW_SEC) {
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

  CopyOutcome done = deliver(key, provider_name, msg.chat, msg.id, ts, sig, out_dir, now,
                             State::RecentCopy{fingerprint, msg.date, 0});
  done.notes.insert(done.notes.begin(), out.notes.begin(), out.notes.end());
  recent[fingerprint] = Recent{msg.date, done.uid};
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
  CopyOutcome done =
      deliver(key, provider_name, chat_id, std::nullopt, ts, sig, out_dir, now, std::nullopt);
  done.line =
      "[" + std::string(provider_name) + "] MANUAL " + sig.action_text() + ": sent to MT4/MT5";
  return done;
}

CopyOutcome SignalCopier::deliver(const std::string& key, std::string_view provider_name,
                                  std::int64_t chat_id, std::optional<std::int64_t> msg_id,
                                  std::int64_t ts, const Signal& sig, const fs::path& out_dir,
                                  double now, const std::optional<State::RecentCopy>& recent_copy) {
  // A signal that cannot be written (a price that is no number) leaves nothing behind, not
  // even the folder: its text is tried before anything is touched.
  signal_file_text(1, provider_name, chat_id, msg_id.value_or(1), ts, sig);
  CopyOutcome out;
  out.notes = use_folder(out_dir);
  const std::int64_t uid = state.next_number();
  const std::string text =
      signal_file_text(uid, provider_name, chat_id, msg_id.value_or(uid), ts, sig);
  const LocalDateTime when = local_reading(now);
  Signal record = sig;
  record.uid = uid;
  // Commands too: the performance tab counts them by their action in the dir column.
  const std::string row_text = history_row_text(provider_name, record, when);
  std::optional<State::RecentCopy> remembered = recent_copy;
  if (remembered) remembered->uid = uid;

  const fs::path final_path = signal_file_path(out_dir, uid);
  fs::path temp = final_path;
  temp.replace_extension(".tmp");
  const auto step = [this](CopyStep done) {
    if (options.after_step) options.after_step(done);
  };
  try {
    write_temp_file(temp, text, options.signal_writes);
    step(CopyStep::temp_written);
    state.record(key, uid, row_text, remembered);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
  step(CopyStep::recorded);
  commit_temp_file(temp, final_path, options.signal_writes);
  step(CopyStep::in_place);

  out.status = CopyStatus::copied;
  out.uid = uid;
  out.row = SignalRow{local_time_text(when), uid, std::string(provider_name), sig};
  write_history(uid, provider_name, row_text, when, out);
  step(CopyStep::history_written);
  return out;
}

void SignalCopier::write_history(std::int64_t uid, std::string_view provider_name,
                                 const std::string& row, const LocalDateTime& when,
                                 CopyOutcome& out) {
  try {
    if (history_behind) {
      // The rows that could not be written before go in first, in number order.
      const std::vector<std::pair<std::int64_t, std::string>> rows = state.unconfirmed_notes();
      history_restore(options.history_path, rows);
      for (const auto& [number, text] : rows) state.confirm_note(number);
      history_behind = false;
    } else {
      history_append_row(options.history_path, row);
      state.confirm_note(uid);
    }
  } catch (const std::exception& e) {
    history_behind = true;
    out.after.push_back(fmt::format(
        "[{}] history row of #{} not written ({}); it is added once {} can be written again.",
        provider_name, uid, e.what(), path_to_utf8(options.history_path.filename())));
    return;
  }
  if (draw() % HISTORY_PRUNE_ONE_IN != 0) return;
  try {
    const HistoryPruned pruned = history_prune(options.history_path, when);
    if (pruned.rows == 0) return;
    std::string line =
        fmt::format("History: removed {} row(s) older than {} days", pruned.rows, HISTORY_DAYS);
    if (!pruned.first_date.empty()) {
      line += fmt::format(" (dated {} to {})", pruned.first_date, pruned.last_date);
    }
    out.after.push_back(line + ".");
  } catch (const std::exception& e) {
    out.after.push_back(fmt::format("History: old rows could not be removed ({}).", e.what()));
  }
}

}  // namespace qv
