/*
 * Turns parsed signals into numbered signal files in an output folder and keeps the copier's
 * memory of what was copied. copy() filters incoming messages and records each skipped key with
 * number 0: messages that are too old, repeats of recent text from the same chat, and stop or
 * target moves far from the chat's last trade price. Messages that pass go to deliver();
 * send_manual skips the filters. deliver() takes the folder through use_folder (lock, scan,
 * adoption of leftover files), draws the next number, writes a ".tmp" file, records the key in
 * State, renames the file into place and writes the history row, calling after_step between steps.
 * write_history keeps a flag while rows are behind and now and then prunes old rows.
 */
#include "copier/copier.h"

#include <fmt/format.h>

#include <cmath>

#include "app/constants.h"
#include "app/environment.h"
#include "bridge/clock.h"
#include "bridge/signal_file.h"
#include "copier/folder_scan.h"
#include "copier/message_text.h"
#include "parser/normalize.h"
#include "parser/number_format.h"
#include "parser/validation.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Turns an action's text such as "CLOSE_PARTIAL" into "CLOSE PARTIAL" for log lines.
std::string spaced(std::string_view words) {
  std::string text(words);
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// What a copied management command does, as its log line says it.
std::string command_detail(const Signal& sig, Action action) {
  switch (action) {
    case Action::kClosePartial: {
      // A partial close without a percentage is logged as 50%.
      std::string detail = "close " + general_text(sig.pct.value_or(50.0)) + "%";
      if (sig.be.value_or(0)) detail += " + breakeven";
      return detail;
    }
    case Action::kModifySl:
      return "move SL to " + real_text(sig.price.value_or(0.0));
    case Action::kModifyTp:
      return "move TP to " + real_text(sig.price.value_or(0.0));
    case Action::kModifyBe:
      return "SL to breakeven";
    case Action::kClose:
    case Action::kCloseTp:
      break;
  }
  // CLOSE and CLOSE_TP have no detail of their own and are logged as their spaced action text.
  return spaced(to_text(action));
}

}  // namespace

SignalCopier::SignalCopier(State& state, CopierOptions options)
    : state_(state),
      options_(std::move(options)),
      own_random_(std::random_device{}()),
      // Rows the last run recorded and the start did not find in the history go in first.
      history_behind_(!state.unconfirmed_notes().empty()) {
  // Seeding recent_ from the saved copies lets a repost soon after a restart still be caught as a
  // duplicate.
  for (const State::RecentCopy& r : state.recent_copies()) recent_[r.fingerprint] = {r.date, r.uid};
}

std::uint32_t SignalCopier::draw() {
  // options_.random, when set, replaces the copier's own generator, which was seeded once from
  // std::random_device at construction.
  return options_.random ? options_.random() : static_cast<std::uint32_t>(own_random_());
}

std::vector<std::string> SignalCopier::use_folder(const fs::path& out_dir) {
  // A folder deleted meanwhile took its lock file along: it is taken afresh.
  std::error_code exists_ec;
  // The error_code form of is_directory returns false instead of throwing, so a folder that cannot
  // be checked is taken again.
  if (folder_ == out_dir && fs::is_directory(out_dir, exists_ec)) return {};
  fs::create_directories(out_dir);
  try {
    // Taking the new folder's lock releases the previous one.
    folder_lock_ =
        FolderLock::acquire(out_dir, kOutputLockFile, {options_.program, current_process_id(), 0});
  } catch (const FolderBusy& busy) {
    // The busy error is rethrown with the same holder and a message telling the user how to
    // resolve it.
    throw FolderBusy(out_dir, busy.holder(),
                     "The output folder " + path_to_utf8(out_dir) + " is in use by " +
                         holder_description(busy.holder()) +
                         ". Only one program may write signals there at a time: close it, or "
                         "choose another output folder.");
  }
  // folder_ stays empty until the scan and the temporary files are all dealt with. A failure on
  // the way makes the next call take the folder again.
  folder_.reset();

  const FolderScan scan = scan_output_folder(out_dir, state_.seen_entries());

  std::vector<std::string> lines;
  if (scan.highest > 0) {
    try {
      // The highest number found among the folder's files is handed to state_.raise_above; a
      // failure to save it becomes a log line instead of an exception.
      state_.raise_above(scan.highest, scan.highest_file);
    } catch (const std::system_error& e) {
      // Raised in memory all the same; the same file raises it again at the next start.
      lines.push_back(
          fmt::format("The raised signal number could not be saved ({}).", std::string(e.what())));
    }
  }
  size_t adopted = 0;
  for (const auto& [key, uid] : scan.handled) {
    // remember returns true only for a key new to the state, and those keys are counted for the
    // log line below.
    if (state_.remember(key, uid)) ++adopted;
  }
  std::vector<std::string> told = state_.take_notices();
  // State's own notices come ahead of the line about a failed save.
  lines.insert(lines.begin(), told.begin(), told.end());
  if (adopted > 0) {
    lines.push_back(fmt::format(
        "{} message(s) whose signal files are in {} were not in the saved state: they count as "
        "handled and are not copied again.",
        adopted, path_to_utf8(out_dir)));
  }

  bool finished = true;
  // A temporary file whose number the state holds was recorded after it was flushed, so it is
  // renamed into place. Any other temporary file is deleted.
  for (const auto& [temp, uid] : scan.temps) {
    if (state_.holds_number(uid)) {
      // Complete (it was flushed before its number was recorded): put it in place.
      try {
        commit_temp_file(temp, signal_file_path(out_dir, uid), options_.signal_writes);
      } catch (const std::exception&) {
        finished = false;  // tried again when the folder is next taken
      }
    } else {
      // Never recorded: the message is still unhandled and gets a new file when it comes.
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
  }
  if (finished) folder_ = out_dir;
  return lines;
}

CopyOutcome SignalCopier::copy(const IncomingMessage& msg, std::string_view provider_name,
                               const Signal& sig, const fs::path& out_dir, std::int64_t max_age,
                               double now) {
  const std::string key = message_key(msg.chat, msg.id);
  const std::string name(provider_name);
  CopyOutcome out;

  const auto ts = static_cast<std::int64_t>(std::trunc(msg.date));
  const double age = now - static_cast<double>(ts);
  // A message dated more than 30 seconds ahead of this computer draws the warning, at most once
  // per 600 seconds.
  if (age < -30 && now - clock_warned_ > 600) {
    clock_warned_ = now;
    out.notes.push_back(
        "WARNING: this PC's clock is " + fmt_age(age) +
        " behind Telegram. Turn on Windows 'Set time automatically' so signal ages are right.");
  }
  if (age > static_cast<double>(max_age)) {
    // Number 0 marks the key as handled without a signal file, so the message is not considered
    // again.
    state_.record(key, 0);
    out.status = CopyStatus::kTooOld;
    out.line = msg.edit ? "[" + name + "] edited message (original posted " + fmt_age(age) +
                              " ago) - skipped  |  " + message_preview(msg.text)
                        : "[" + name + "] signal too old (" + fmt_age(age) + ") - skipped  |  " +
                              message_preview(msg.text);
    return out;
  }

  // By Telegram's dates, not this computer's clock: a clock set back must not make a later
  // repost a duplicate, nor a restart forget the copies of the last minutes.
  std::erase_if(recent_, [&](const auto& entry) {
    return msg.date - entry.second.date > kDuplicateWindowSec;
  });
  // The fingerprint combines the chat with the normalized, space-collapsed text, so copies
  // differing only in spacing match.
  const std::string fingerprint =
      duplicate_fingerprint(msg.chat, collapse_space(normalize(msg.text)));
  if (auto dup = recent_.find(fingerprint);
      dup != recent_.end() && std::abs(msg.date - dup->second.date) <= kDuplicateWindowSec) {
    state_.record(key, 0);
    out.status = CopyStatus::kDuplicate;
    out.uid = dup->second.uid;
    out.line = "[" + name + "] duplicate of #" + std::to_string(dup->second.uid) +
               " (same message within " + std::to_string(kDuplicateWindowSec) + "s) - skipped";
    return out;
  }

  if (sig.is(Action::kModifySl) || sig.is(Action::kModifyTp)) {
    auto ref = ref_price_.find({msg.chat, sig.symbol});
    const double val = sig.price.value_or(0.0);
    if (ref != ref_price_.end() && ref->second != 0.0 && !near_reference(val, ref->second)) {
      state_.record(key, 0);
      out.status = CopyStatus::kImplausiblePrice;
      out.line = "[" + name + "] ignored: " + spaced(sig.action_text()) + " " + general_text(val) +
                 " is not a real price (last signal near " + general_text(ref->second) + ")  |  " +
                 message_preview(msg.text);
      return out;
    }
  }

  CopyOutcome done = deliver(key, provider_name, msg.chat, msg.id, ts, sig, out_dir, now,
                             State::RecentCopy{fingerprint, msg.date, 0});
  // copy's own notes, such as the clock warning, come ahead of the folder notes from deliver.
  done.notes.insert(done.notes.begin(), out.notes.begin(), out.notes.end());
  // recent_ learns the new number only after deliver returns; a throw from deliver leaves it
  // unchanged.
  recent_[fingerprint] = Recent{msg.date, done.uid};
  if (sig.is_trade()) {
    ref_price_[{msg.chat, sig.symbol}] = reference_price(sig.entry_lo, sig.entry_hi, sig.sl);
    std::string line = "[" + name + "] SIGNAL #" + std::to_string(done.uid) + ": " + describe(sig);
    if (sig.format && !sig.format->empty()) line += "  [custom format: " + *sig.format + "]";
    done.line = std::move(line);
  } else {
    done.line = "[" + name + "] " + command_detail(sig, *sig.action) + " -> " + sig.symbol;
  }
  return done;
}

CopyOutcome SignalCopier::send_manual(std::string_view provider_name, std::int64_t chat_id,
                                      const Signal& sig, const fs::path& out_dir, double now) {
  const auto ts = static_cast<std::int64_t>(now);
  // The key is the time plus the low 24 bits of a draw in hex: time 1765000000 and draw 0x12ABCDEF
  // give "manual:1765000000:abcdef". Without a recent copy, manual sends are never checked as
  // duplicates.
  const std::string key = fmt::format("manual:{}:{:06x}", ts, draw() & 0xFFFFFFu);
  CopyOutcome done =
      deliver(key, provider_name, chat_id, std::nullopt, ts, sig, out_dir, now, std::nullopt);
  done.line = "[" + std::string(provider_name) + "] MANUAL " + std::string(sig.action_text()) +
              ": sent to MT4/MT5";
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
  // The number is drawn after use_folder, so the scan's raise of the numbering applies first.
  const std::int64_t uid = state_.next_number();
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
    if (options_.after_step) options_.after_step(done);
  };
  try {
    write_temp_file(temp, text, options_.signal_writes);
    step(CopyStep::kTempWritten);
    // The key is recorded only after the temporary file is complete. On any failure up to this
    // point the temporary file is removed and the error propagates.
    state_.record(key, uid, row_text, remembered);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
  step(CopyStep::kRecorded);
  // Once recorded, the temporary file's number is held by the state, so if this rename fails,
  // use_folder puts the file in place when it next scans the folder.
  commit_temp_file(temp, final_path, options_.signal_writes);
  step(CopyStep::kInPlace);

  out.status = CopyStatus::kCopied;
  out.uid = uid;
  out.row = SignalRow{local_time_text(when), uid, std::string(provider_name), sig,
                      SignalTimes{static_cast<double>(ts), now, 0}};
  // History failures do not throw; they come back as lines in out.after.
  write_history(uid, provider_name, row_text, when, out);
  step(CopyStep::kHistoryWritten);
  return out;
}

void SignalCopier::write_history(std::int64_t uid, std::string_view provider_name,
                                 const std::string& row, const LocalDateTime& when,
                                 CopyOutcome& out) {
  try {
    // On this branch the current row is not appended on its own. history_restore receives the
    // state's unconfirmed rows, and each is confirmed only after the restore succeeds.
    if (history_behind_) {
      // The rows that could not be written before go in first, in number order.
      const std::vector<std::pair<std::int64_t, std::string>> rows = state_.unconfirmed_notes();
      history_restore(options_.history_path, rows);
      for (const auto& [number, text] : rows) state_.confirm_note(number);
      history_behind_ = false;
    } else {
      history_append_row(options_.history_path, row);
      state_.confirm_note(uid);
    }
  } catch (const std::exception& e) {
    // Any failure sets the flag, so the next successful write goes through the restore branch.
    history_behind_ = true;
    out.after.push_back(fmt::format(
        "[{}] history row of #{} not written ({}); it is added once {} can be written again.",
        provider_name, uid, e.what(), path_to_utf8(options_.history_path.filename())));
    return;
  }
  // Pruning runs on about one in kHistoryPruneOneIn successful writes and never after a failed
  // one, because of the return above.
  if (draw() % kHistoryPruneOneIn != 0) return;
  try {
    const HistoryPruned pruned = history_prune(options_.history_path, when);
    // Nothing is logged when no row was old enough to remove.
    if (pruned.rows == 0) return;
    std::string line =
        fmt::format("History: removed {} row(s) older than {} days", pruned.rows, kHistoryDays);
    if (!pruned.first_date.empty()) {
      line += fmt::format(" (dated {} to {})", pruned.first_date, pruned.last_date);
    }
    out.after.push_back(line + ".");
  } catch (const std::exception& e) {
    out.after.push_back(fmt::format("History: old rows could not be removed ({}).", e.what()));
  }
}

}  // namespace qv
