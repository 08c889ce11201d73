// SignalCopier: the copy step every signal goes through, from Telegram or typed by the user.
// Given a parsed signal it applies the age, duplicate and price-plausibility checks, numbers
// it, writes its signal file and its history row, and returns what happened with the log line
// that says so. It knows nothing of Telegram, the window or threads; the time comes with each
// call and the randomness from CopierOptions, so tests decide both.
//
// Exactly once across crashes. For every copy: the complete file is written under its
// temporary name "qvsig_<uid>.tmp" and flushed; then the message, its number and its history
// row are recorded (State); then the file is renamed to "qvsig_<uid>.txt"; then the history row
// is appended. use_folder() finishes what a crash interrupted: a temporary signal file whose
// number is recorded is renamed into place, any other one is deleted. Rows the history lacks
// are put back at start (check_data_folder in copier/data_folder_check.h) from the records.
//
// One writer per output folder: the copier holds the folder's lock (app/folder_lock.h) while
// it writes there, and on taking it makes sure the next number is above every number of a
// signal or acknowledgement file in the folder, and that a message whose signal file is there
// counts as handled. So a lost or older state never reuses a number or copies a message twice
// while the files that show it are there.
//
// Not thread-safe: one thread calls it (the worker's). The duplicate check's copies live in
// the state, so they survive a restart; the reference prices and the clock warning live in
// memory and survive stop and start, not the end of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/folder_lock.h"
#include "copier/signal_row.h"
#include "copier/state.h"
#include "history/history.h"
#include "parser/signal.h"

namespace qv {

// The steps of one copy, in order, for CopierOptions::after_step.
enum class CopyStep {
  kTempWritten,     // qvsig_<uid>.tmp complete and flushed
  kRecorded,        // message and number recorded in the state
  kInPlace,         // renamed to qvsig_<uid>.txt
  kHistoryWritten,  // a trade's history row appended
};

struct CopierOptions {
  // The history file signals are appended to. Required.
  std::filesystem::path history_path;
  // The program named in the output folder's lock file as its holder.
  std::string program = std::string(kAppName);
  // How signal files are written (durable by default).
  AtomicWriteOptions signal_writes{};
  // Uniform 32-bit draws: the history's pruning lottery and the manual keys. Empty: a generator
  // seeded from std::random_device.
  std::function<std::uint32_t()> random;
  // Called after each step of a copy: where crash tests stop the process. Empty in the program.
  std::function<void(CopyStep)> after_step;
};

// A Telegram message as the copy step sees it.
struct IncomingMessage {
  std::int64_t chat = 0;  // the chat's peer id
  std::int64_t id = 0;    // the message id
  double date = 0;        // when it was posted, Unix seconds
  bool edit = false;      // an edit of an earlier message
  std::string_view text;  // the message text
};

enum class CopyStatus { kCopied, kTooOld, kDuplicate, kImplausiblePrice };

struct CopyOutcome {
  CopyStatus status = CopyStatus::kCopied;
  // copied: the signal's number; duplicate: the number of the copy it repeats; else 0.
  std::int64_t uid = 0;
  // Lines to log before `line` (the clock warning).
  std::vector<std::string> notes;
  // The line that says what happened, "[provider] ..." as the log shows it.
  std::string line;
  // copied: the live list's row.
  std::optional<SignalRow> row;
  // Lines to log after `line`: a history row that could not be written, what a pruning of
  // the history removed or why it could not.
  std::vector<std::string> after;
};

class SignalCopier {
 public:
  SignalCopier(State& state, CopierOptions options);
  SignalCopier(const SignalCopier&) = delete;
  SignalCopier& operator=(const SignalCopier&) = delete;

  // The steps after a parse for the message `msg` of provider `provider_name`: the clock
  // warning, then too old (max_age seconds), duplicate (same normalised text from the same
  // chat posted within kDuplicateWindowSec of a copy, by Telegram's dates) or implausible (a
  // stop loss or take profit far from the chat's last trade); each of these records the
  // message without a number. Otherwise the signal is copied under the next number to
  // `out_dir`. `now`: the current Unix time. Throws when the copy fails before the file is in
  // place (nothing recorded then, the temporary file removed), when its rename fails
  // (recorded; use_folder() completes it at the next start), and as use_folder() does.
  // REQUIRES: the state does not know the message's key yet.
  CopyOutcome copy(const IncomingMessage& msg, std::string_view provider_name, const Signal& sig,
                   const std::filesystem::path& out_dir, std::int64_t max_age, double now);

  // A signal typed by the user, sent as provider `provider_name` (chat 0 when unlinked): a key
  // "manual:<seconds>:<6 hex digits>", the number as the message id, no checks. Line:
  // "[name] MANUAL <action>: sent to MT4/MT5". Throws as copy() does.
  CopyOutcome send_manual(std::string_view provider_name, std::int64_t chat_id, const Signal& sig,
                          const std::filesystem::path& out_dir, double now);

  // Makes `out_dir` the folder signals are written to, unless it is already: takes its lock
  // (releasing the previous folder's), raises the next number above the numbers of the signal
  // and acknowledgement files there, records the messages of its signal files as handled and
  // finishes copies a crash interrupted there. Returns the lines the user must read (numbers
  // raised, messages found handled). Throws FolderBusy, naming the holder, when another
  // program writes there; std::system_error when the folder cannot be created or the state
  // cannot be written. copy() and send_manual() call it before they write.
  std::vector<std::string> use_folder(const std::filesystem::path& out_dir);

 private:
  struct Recent {
    double date = 0;  // the message's, Telegram's clock
    std::int64_t uid = 0;
  };

  // Numbers the signal, writes, records and commits it; then its history row.
  CopyOutcome deliver(const std::string& key, std::string_view provider_name, std::int64_t chat_id,
                      std::optional<std::int64_t> msg_id, std::int64_t ts, const Signal& sig,
                      const std::filesystem::path& out_dir, double now,
                      const std::optional<State::RecentCopy>& recent);
  // Appends the row of `uid` (or, after a failed write, every row still missing) and prunes
  // now and then; what went wrong or was pruned goes to `out.after`.
  void write_history(std::int64_t uid, std::string_view provider_name, const std::string& row,
                     const LocalDateTime& when, CopyOutcome& out);
  std::uint32_t draw();

  State& state_;
  CopierOptions options_;
  std::mt19937 own_random_;
  FolderLock folder_lock_;
  std::optional<std::filesystem::path> folder_;  // the folder in use, once use_folder took it
  // The state holds rows that may be missing from the history (a write failed, or the last
  // run's were not checked): the next write puts back every one still missing.
  bool history_behind_ = false;
  std::map<std::string, Recent> recent_;  // by duplicate_fingerprint
  std::map<std::pair<std::int64_t, std::string>, double> ref_price_;
  double clock_warned_ = 0.0;
};

}  // namespace qv
