// The user's own parsing rules: close-trigger phrases, ignore phrases and custom signal
// formats, stored together in custom_rules.json.
//
// A rule set is immutable once built. The window builds a changed copy, saves it and
// publishes it; a parse takes the snapshot current when it starts and keeps it to the end,
// so an edit on the window thread never races a parse on the worker thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_store.h"
#include "parser/regex.h"

namespace qv {

// One custom format as the parser uses it; `regex` is compiled once when the rule set is
// built and is null when the stored pattern does not compile.
struct CustomFormat {
  std::string name;
  std::string provider;  // provider name the format is limited to; empty for all
  std::string symbol;
  std::vector<std::string> roles;
  std::string pattern;
  std::shared_ptr<const Regex> regex;
  // The record as stored (the fields above plus "sample", "created" and any other member);
  // written back by save_custom_rules with the fields above laid over it.
  Json record = Json::object();
};

struct CustomRules {
  // The rule set as stored, other keys of the file included; written back as it is.
  Json document = Json::object();
  std::vector<std::string> trigger;
  std::vector<std::string> ignore;
  std::vector<CustomFormat> formats;
};

// Limits of a pattern that comes from the rules file: a pattern that would backtrack
// without end gives up (no match) instead of stalling the parse.
inline constexpr RegexLimits USER_PATTERN_LIMITS{100'000, 5'000};

// A format record as the parser uses it; compiles its pattern with USER_PATTERN_LIMITS.
CustomFormat custom_format_from_json(const Json& record);

// Builds a rule set from a JSON document, keeping what the loader keeps: phrases that are
// not blank (turned into text), formats that are objects with a non-empty "pattern".
CustomRules custom_rules_from_json(Json document);

// Reads the rule set from `path` (missing or damaged file: empty lists).
CustomRules load_custom_rules(const std::filesystem::path& path);
// Writes the whole rule set to `path`; file-system errors propagate.
void save_custom_rules(const std::filesystem::path& path, const CustomRules& rules);

// The published rule set; null until one is published (and in the self-test).
std::shared_ptr<const CustomRules> current_custom_rules();
void publish_custom_rules(std::shared_ptr<const CustomRules> rules);

// The first ignore (resp. close-trigger) phrase, as stored, whose trimmed upper-case form
// occurs in normalised text `text_upper`; nullopt when none does or `rules` is null.
std::optional<std::string> _custom_ignore_hit(const CustomRules* rules,
                                              std::string_view text_upper);
std::optional<std::string> _custom_trigger_hit(const CustomRules* rules,
                                               std::string_view text_upper);

}  // namespace qv
