// The listener's persistent memory: which message keys were already processed (so a restart,
// reconnect or edit never copies a message twice), the running signal number, the copies of
// the last kDuplicateWindowSec seconds (so the duplicate check holds across a restart) and
// the history rows not yet known to be in the history.
//
// Two files: state.json, the whole store as of its last compaction (the only file older data
// folders have), and beside it state.journal, one line appended and flushed per record since.
// A record costs one small append instead of rewriting up to kSeenLimit keys. The journal is
// folded into state.json (rewritten atomically) once it holds kJournalLimit lines and when the
// store is closed. Loading reads state.json, then the journal's whole lines; a line cut short
// by a crash is dropped and cut off the file.
//
// Damage is never silent and never makes a number repeat. A state.json that cannot be read
// whole is kept aside (state.json.unreadable-<stamp>) after what can be read of it is taken;
// a journal with lines that cannot be read is kept aside the same way once everything else in
// it is saved in state.json. Either is reported through take_notices(). The next number is
// never below one more than the highest number any file recorded, and raise_above() lifts it
// over numbers found elsewhere (the history, the output folder).
//
// Thread-safe: one non-recursive mutex guards the data and the file writes, so numbers are
// never handed out twice and writes never interleave.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/atomic_file.h"

namespace qv {

// The key the store remembers a message by: "<chat id>:<message id>".
std::string message_key(std::int64_t chat, std::int64_t message_id);

class State {
 public:
  // Most keys remembered; the oldest go first.
  static constexpr size_t kSeenLimit = 5000;
  // Journal lines that make the next record fold the journal into state.json first.
  static constexpr size_t kJournalLimit = 2000;
  // Fewer numbers left than this after the next one: the user is told where the number
  // that high comes from.
  static constexpr std::int64_t kNumbersLeftWarning = 1'000'000;

  // One line of the journal: a key, its number (0: handled without a copy) and the caller's
  // note (the copier keeps a signal's history row there until the row is in the history).
  struct Record {
    std::string key;
    std::int64_t uid = 0;
    std::string note;
  };

  // A copy the duplicate check must still know after a restart: a fingerprint of the chat and
  // the text, the message's date (Telegram's, Unix seconds) and the number it was copied as.
  struct RecentCopy {
    std::string fingerprint;
    double date = 0;
    std::int64_t uid = 0;

    bool operator==(const RecentCopy&) const = default;
  };

  // Loads `path` and the journal beside it. A missing file starts empty at number 1. Damaged
  // files are kept aside under names carrying `keep_stamp` ("YYYY-MM-DD-HHMMSS", the local
  // time; empty: now) and reported in take_notices(); apart from that and cutting a torn last
  // line off the journal, nothing is written at load time. `options` exist for tests and
  // benchmarks that must not wait for the disk.
  explicit State(std::filesystem::path path, AtomicWriteOptions options = {},
                 std::string keep_stamp = {});
  // Folds the journal into state.json (errors ignored: the journal stays and is read next time).
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Whether `key` was recorded, whatever number it got.
  bool is_seen(std::string_view key);

  // The number the next record with a number must carry. Throws std::overflow_error when the
  // numbers are used up (the next would pass the largest 64-bit integer): a number never wraps
  // and never repeats. The message names the file (and line) the number that high came from.
  std::int64_t next_number();

  // Records `key` with `uid` (0, or the value next_number() returned), `note` and, for a copy
  // the duplicate check must remember, `recent`: appends the journal line and flushes it, then
  // changes the memory (a new key goes last, a known one keeps its place and takes the new
  // value; the oldest keys beyond kSeenLimit go). When the write fails, the store is left as
  // it was and the error propagates (std::system_error).
  // REQUIRES: uid == 0 or uid == next_number().
  void record(std::string_view key, std::int64_t uid, std::string_view note = {},
              const std::optional<RecentCopy>& recent = std::nullopt);

  // next_number() and record() in one: returns the number (0 when !assign_uid).
  std::int64_t mark(std::string_view key, bool assign_uid = true);

  // A key found handled elsewhere (its signal file in the output folder carries `uid`):
  // recorded under that number unless the store knows the key already. Whether it recorded.
  // Throws std::system_error when the journal cannot be written. REQUIRES: uid > 0.
  bool remember(std::string_view key, std::int64_t uid);

  // Makes the next number higher than `uid`, a number `source` (a file, a line of one) holds.
  // When that raises it, the store is saved at once, so that the new floor outlives the file
  // that showed it, and a notice says so. Whether it raised the number. Throws
  // std::system_error when saving fails; the raise holds in memory all the same.
  bool raise_above(std::int64_t uid, std::string source);

  // Whether some remembered key carries `uid` (> 0).
  bool holds_number(std::int64_t uid);

  // The notes of records (the history rows of signals) not confirmed written yet: those of
  // the last run and of this one, by number. At most kSeenLimit, the newest.
  std::vector<std::pair<std::int64_t, std::string>> unconfirmed_notes();
  // The note of `uid` is where it belongs; it is not kept past the next compaction.
  void confirm_note(std::int64_t uid);

  // The copies of the last kDuplicateWindowSec seconds (by message date), oldest first.
  std::vector<RecentCopy> recent_copies();

  // What the user must hear of, each once: a damaged file kept aside, numbers raised over a
  // number found elsewhere, numbers near their end. Clears them.
  std::vector<std::string> take_notices();

  // The file text for a store in that state: what save_json writes for {"next_uid", "seen"},
  // with "recent" and "history_pending" after them when there are any.
  static std::string state_file_text(std::int64_t next,
                                     const std::list<std::pair<std::string, std::int64_t>>& entries,
                                     const std::deque<RecentCopy>& recent = {},
                                     const std::map<std::int64_t, std::string>& pending = {});

  // For tools and tests: the number the next mark hands out, and the keys oldest first.
  std::int64_t peek_next_uid();
  std::vector<std::pair<std::string, std::int64_t>> seen_entries();

 private:
  using Entries = std::list<std::pair<std::string, std::int64_t>>;
  // The highest number found and where: what the messages about numbers near their end name.
  struct Highest {
    std::int64_t next = 0;  // the next number it calls for
    std::string source;     // "line 12 of .../state.journal holds #41"
  };

  // REQUIRES: lock held.
  std::int64_t next_number_locked() const;
  void record_locked(std::string_view key, std::int64_t uid, std::string_view note,
                     const std::optional<RecentCopy>& recent);
  void append_line(std::string_view key, std::int64_t uid, std::string_view note,
                   const std::optional<RecentCopy>& recent);
  void set_seen(std::string key, std::int64_t uid);
  void evict();
  void add_recent(RecentCopy copy);
  void add_pending(std::int64_t uid, std::string note);
  // Writes state.json whole, then removes the journal (or keeps it aside: where it went).
  std::filesystem::path compact(bool keep_journal_aside = false);
  void load_state_file(Highest& highest);
  // Lines of the journal that cannot be read, and the first of them.
  struct JournalDamage {
    size_t lines = 0, first_line = 0;
  };
  JournalDamage load_journal(Highest& highest);
  void warn_if_near_end();

  const std::filesystem::path path_;
  const std::filesystem::path journal_path_;
  const AtomicWriteOptions options_;
  const std::string keep_stamp_;
  std::mutex lock_;
  std::int64_t next_uid_ = 1;
  Highest floor_;  // where next_uid's height comes from
  size_t journal_lines_ = 0;
  // Insertion order in the list; the index maps each key (a view into its list node, which
  // never moves) to its node, so look-up, insertion and eviction are constant time.
  Entries seen_;
  std::unordered_map<std::string_view, Entries::iterator> seen_index_;
  std::deque<RecentCopy> recent_;
  std::map<std::int64_t, std::string> pending_;
  std::vector<std::string> notices_;
  bool near_end_told_ = false;
};

}  // namespace qv
