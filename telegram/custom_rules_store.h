// The user's custom rule set as the running program holds it: loaded from custom_rules.json in
// the data folder, saved whole after every change and published as an immutable snapshot.
// Thread-safe: the window replaces the set while the worker, the test tab and the manual sender
// parse with the snapshot they took, so a parse sees either the old or the new set, never a mix.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "parser/custom_rules.h"

namespace qv {

class CustomRulesStore {
 public:
  // Loads `path`; a missing or damaged file gives empty lists (and stays as it is until the
  // first replace).
  explicit CustomRulesStore(std::filesystem::path path);
  CustomRulesStore(const CustomRulesStore&) = delete;
  CustomRulesStore& operator=(const CustomRulesStore&) = delete;

  // The published rule set; never null. A parse keeps the snapshot it took to its end.
  std::shared_ptr<const CustomRules> current() const;

  // Saves the whole set atomically, then publishes it. A file error throws and publishes
  // nothing: the running program keeps the set that is on disk.
  void replace(CustomRules rules);

  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
  std::mutex write_lock_;  // orders concurrent replaces so the file and the snapshot agree
  std::atomic<std::shared_ptr<const CustomRules>> current_;
};

}  // namespace qv
