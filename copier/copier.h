// SignalCopier: the copy step every signal goes through, from Telegram or typed by the user.
// Given a parsed signal it applies the age, duplicate and price-plausibility checks, numbers
// it, writes its signal file and its history row, and returns what happened with the log line
// that says so. It knows nothing of Telegram, the window or threads; the time comes with each
// call and the randomness from CopierOptions, so tests decide both.
//
// Exactly once across crashes. For every copy: the complete file is written under its
// temporary name "qvsig_<uid>.tmp" and flushed; then the message and its number are recorded
// (State); then the file is renamed to "qvsig_<uid>.txt"; then the history row is appended
// (the record carries the row until then). recover() finishes what a crash interrupted: a
// temporary signal file whose number is recorded is renamed into place, any other one is
// deleted, and the last recorded trade gets its history row when the history lacks it. So
// every recorded number has its file, no message is written twice, and a number is reused only
// when no file of that name was ever in place.
//
// Not thread-safe: one thread calls it (the worker's). `recent`, the reference prices and the
// clock warning live in memory and survive stop and start, not the end of the program.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/atomic_file.h"
#include "copier/signal_row.h"
#include "copier/state.h"
#include "parser/signal.h"

namespace qv {

// The steps of one copy, in order, for CopierOptions::after_step.
enum class CopyStep {
  temp_written,     // qvsig_<uid>.tmp complete and flushed
  recorded,         // message and number recorded in the state
  in_place,         // renamed to qvsig_<uid>.txt
  history_written,  // a trade's history row appended
};

struct CopierOptions {
  // The history file trades are appended to. Required.
  std::filesystem::path history_path;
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

enum class CopyStatus { copied, too_old, duplicate, implausible_price };

struct CopyOutcome {
  CopyStatus status = CopyStatus::copied;
  // copied: the signal's number; duplicate: the number of the copy it repeats; else 0.
  std::int64_t uid = 0;
  // Lines to log before `line` (the clock warning).
  std::vector<std::string> notes;
  // The line that says what happened, "[provider] ..." as the log shows it.
  std::string line;
  // copied: the live list's row.
  std::optional<SignalRow> row;
  // copied trade whose history row could not be written (a pruning failure): the error; the
  // signal itself went out.
  std::exception_ptr history_error;
};

class SignalCopier {
 public:
  SignalCopier(State& state, CopierOptions options);
  SignalCopier(const SignalCopier&) = delete;
  SignalCopier& operator=(const SignalCopier&) = delete;

  // The steps after a parse for the message `msg` of provider `provider_name`: the clock
  // warning, then too old (max_age seconds), duplicate (same normalised text from the same
  // chat within DUPLICATE_WINDOW_SEC) or implausible (a stop loss or take profit far from the
  // chat's last trade); each of these records the message without a number. Otherwise the
  // signal is copied under the next number to `out_dir`. `now`: the current Unix time.
  // Throws when the copy fails before the file is in place (nothing recorded then, the
  // temporary file removed) or when its rename fails (recorded; recover() completes it).
  // REQUIRES: the state does not know the message's key yet.
  CopyOutcome copy(const IncomingMessage& msg, std::string_view provider_name, const Signal& sig,
                   const std::filesystem::path& out_dir, std::int64_t max_age, double now);

  // A signal typed by the user, sent as provider `provider_name` (chat 0 when unlinked): a key
  // "manual:<seconds>:<6 hex digits>", the number as the message id, no checks. Line:
  // "[name] MANUAL <action>: sent to MT4/MT5". Throws as copy() does.
  CopyOutcome send_manual(std::string_view provider_name, std::int64_t chat_id, const Signal& sig,
                          const std::filesystem::path& out_dir, double now);

  // Finishes copies a crash interrupted in `out_dir` (see above). Done once per folder and
  // run; copy() and send_manual() call it before their first write to a folder. A history row
  // it repairs is dated `now`. Never throws.
  void recover(const std::filesystem::path& out_dir, double now) noexcept;

 private:
  struct Recent {
    double time = 0;
    std::int64_t uid = 0;
  };

  // Numbers the signal, writes, records and commits it; then the history row for a trade.
  CopyOutcome deliver(const std::string& key, std::string_view provider_name, std::int64_t chat_id,
                      std::optional<std::int64_t> msg_id, std::int64_t ts, const Signal& sig,
                      const std::filesystem::path& out_dir, double now);
  std::uint32_t draw();

  State& state;
  CopierOptions options;
  std::mt19937 own_random;
  std::set<std::filesystem::path> recovered;
  bool history_checked = false;
  std::map<std::pair<std::int64_t, std::string>, Recent> recent;
  std::map<std::pair<std::int64_t, std::string>, double> ref_price;
  double clock_warned = 0.0;
};

}  // namespace qv
