// The listener's persistent memory: which message keys were already processed (so a restart,
// reconnect or edit never copies a message twice) and the running signal number.
//
// Two files: state.json, the whole store as of its last compaction (the only file older data
// folders have), and beside it state.journal, one line appended and flushed per record since.
// A record costs one small append instead of rewriting up to SEEN_LIMIT keys. The journal is
// folded into state.json (rewritten atomically) once it holds JOURNAL_LIMIT lines and when the
// store is closed. Loading reads state.json, then the journal's whole lines; a line cut short
// by a crash is dropped and cut off the file.
//
// Thread-safe: one non-recursive mutex guards the data and the file writes, so numbers are
// never handed out twice and writes never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/atomic_file.h"

namespace qv {

class State {
 public:
  // Most keys remembered; the oldest go first.
  static constexpr size_t SEEN_LIMIT = 5000;
  // Journal lines that make the next record fold the journal into state.json first.
  static constexpr size_t JOURNAL_LIMIT = 2000;

  // One line of the journal: a key, its number (0: handled without a copy) and the caller's
  // note (the copier keeps a trade's history row there until the row is in the history).
  struct Record {
    std::string key;
    std::int64_t uid = 0;
    std::string note;
  };

  // Loads `path` and the journal beside it. A missing, unreadable or malformed state file
  // starts empty at number 1; nothing is written at load time except cutting a torn last line
  // off the journal. The next number is never below one more than the highest number recorded,
  // so a damaged "next_uid" cannot make numbers repeat. `options` exist for tests and
  // benchmarks that must not wait for the disk.
  explicit State(std::filesystem::path path, AtomicWriteOptions options = {});
  // Folds the journal into state.json (errors ignored: the journal stays and is read next time).
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Whether `key` was recorded, whatever number it got.
  bool is_seen(std::string_view key);

  // The number the next record with a number must carry. Throws std::overflow_error when the
  // numbers are used up (the next would pass the largest 64-bit integer): a number never wraps
  // and never repeats.
  std::int64_t next_number();

  // Records `key` with `uid` (0, or the value next_number() returned) and `note`: appends the
  // journal line and flushes it, then changes the memory (a new key goes last, a known one
  // keeps its place and takes the new value; the oldest keys beyond SEEN_LIMIT go). When the
  // write fails, the store is left as it was and the error propagates (std::system_error).
  // REQUIRES: uid == 0 or uid == next_number().
  void record(std::string_view key, std::int64_t uid, std::string_view note = {});

  // next_number() and record() in one: returns the number (0 when !assign_uid).
  std::int64_t mark(std::string_view key, bool assign_uid = true);

  // Whether some remembered key carries `uid` (> 0).
  bool holds_number(std::int64_t uid);

  // The journal's last line as found at load time: what the previous run recorded last.
  const std::optional<Record>& last_loaded_record() const { return last_loaded; }

  // The file text for a store in that state: what save_json writes for {"next_uid", "seen"}.
  static std::string state_file_text(
      std::int64_t next, const std::list<std::pair<std::string, std::int64_t>>& entries);

  // For tools and tests: the number the next mark hands out, and the keys oldest first.
  std::int64_t peek_next_uid();
  std::vector<std::pair<std::string, std::int64_t>> seen_entries();

 private:
  using Entries = std::list<std::pair<std::string, std::int64_t>>;

  // REQUIRES: lock held.
  std::int64_t next_number_locked() const;
  void record_locked(std::string_view key, std::int64_t uid, std::string_view note);
  void set_seen(std::string key, std::int64_t uid);
  void evict();
  void compact();
  // Also raises `highest` to the highest number of the journal's records.
  void load_journal(std::int64_t& highest);

  const std::filesystem::path path;
  const std::filesystem::path journal_path;
  const AtomicWriteOptions options;
  std::mutex lock;
  std::int64_t next_uid = 1;
  size_t journal_lines = 0;
  std::optional<Record> last_loaded;
  // Insertion order in the list; the index maps each key (a view into its list node, which
  // never moves) to its node, so look-up, insertion and eviction are constant time.
  Entries seen;
  std::unordered_map<std::string_view, Entries::iterator> seen_index;
};

}  // namespace qv
