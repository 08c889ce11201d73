/*
 * Holds the rule set as an atomically swapped immutable snapshot that is loaded at construction
 * and rewritten to disk before each swap.
 */
#include "telegram/custom_rules_store.h"

#include <utility>

#include "app/json_store.h"

namespace qv {

CustomRulesStore::CustomRulesStore(std::filesystem::path path)
    : path_(std::move(path)),
      current_(std::make_shared<const CustomRules>(
          custom_rules_from_json(load_json(path_, custom_rules_defaults())))) {}

std::shared_ptr<const CustomRules> CustomRulesStore::current() const {
  return current_.load(std::memory_order_acquire);
}

void CustomRulesStore::replace(CustomRules rules) {
  auto snapshot = std::make_shared<const CustomRules>(std::move(rules));
  const std::lock_guard guard(write_lock_);
  // Saving before the store means a throwing save leaves the old snapshot published.
  save_json(path_, custom_rules_to_json(*snapshot));
  current_.store(std::move(snapshot), std::memory_order_release);
}

}  // namespace qv
