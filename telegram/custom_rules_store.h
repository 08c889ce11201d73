// The user's custom rule set as the program shares it: loaded from custom_rules.json, held as
// an immutable snapshot that readers take per parse and the window replaces as a whole.
// Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "parser/custom_rules.h"

namespace qv {

class CustomRulesStore {
 public:
  explicit CustomRulesStore(std::filesystem::path path)
      : path_(std::move(path)),
        snapshot_(std::make_shared<const CustomRules>(load_custom_rules(path_))) {}

  std::shared_ptr<const CustomRules> current() const { return std::atomic_load(&snapshot_); }
  void replace(CustomRules rules) {
    std::atomic_store(&snapshot_, std::shared_ptr<const CustomRules>(
                                      std::make_shared<const CustomRules>(std::move(rules))));
  }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const CustomRules> snapshot_;
};

}  // namespace qv
