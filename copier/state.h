// The listener's persistent memory: which message keys were already processed (so a restart,
// reconnect or edit never copies a message twice) and the running signal number. Every mark
// rewrites state.json atomically. Thread-safe: one non-recursive mutex guards the data and the
// file write, so numbers are never handed out twice and saves never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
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

  // Loads `path`. A missing, unreadable or malformed file starts empty at number 1; nothing is
  // written until the first mark. The next number is never below one more than the highest
  // number recorded in the file, so a damaged "next_uid" cannot make numbers repeat.
  // `options` exist for tests and benchmarks that must not wait for the disk.
  explicit State(std::filesystem::path path, AtomicWriteOptions options = {});
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Whether `key` was marked, whatever number it got.
  bool is_seen(std::string_view key);

  // Records `key` (a new key goes last, a known one keeps its place and takes the new value),
  // hands out the next number when `assign_uid` (else 0), drops the oldest keys beyond
  // SEEN_LIMIT and saves. Returns the number. A failed save throws after the memory changed:
  // the number stays used and the next successful save writes everything.
  std::int64_t mark(std::string_view key, bool assign_uid = true);

  // The file text for a store in that state: what save_json writes for {"next_uid", "seen"}.
  static std::string state_file_text(
      std::int64_t next, const std::list<std::pair<std::string, std::int64_t>>& entries);

  // For tools and tests: the number the next mark hands out, and the keys oldest first.
  std::int64_t peek_next_uid();
  std::vector<std::pair<std::string, std::int64_t>> seen_entries();

 private:
  using Entries = std::list<std::pair<std::string, std::int64_t>>;

  // REQUIRES: lock held.
  void _save();
  // REQUIRES: lock held.
  void set_seen(std::string key, std::int64_t uid);

  const std::filesystem::path path;
  const AtomicWriteOptions options;
  std::mutex lock;
  std::int64_t next_uid = 1;
  // Insertion order in the list; the index maps each key (a view into its list node, which
  // never moves) to its node, so look-up, insertion and eviction are constant time.
  Entries seen;
  std::unordered_map<std::string_view, Entries::iterator> seen_index;
};

}  // namespace qv
