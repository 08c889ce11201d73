// The user's own parsing rules: close-trigger phrases, ignore phrases and custom signal
// formats, and their JSON form. Pure: the shell that owns the data folder loads, saves and
// publishes the rule set (telegram/custom_rules_store.h); the parser takes the one it is given.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_store.h"
#include "parser/number_role.h"
#include "parser/regex.h"

namespace qv {

// One custom format as the parser uses it; `regex` is compiled once when the rule set is
// built and is null when the stored pattern does not compile.
struct CustomFormat {
  std::string name;
  std::string provider;  // provider name the format is limited to; empty for all
  std::string symbol;
  // One role per number of the example. nullopt stands for a stored text that is no role:
  // its number keeps its capture group in the pattern and gives nothing, and the text is
  // written back as it was read.
  std::vector<std::optional<NumberRole>> roles;
  std::string pattern;
  std::shared_ptr<const Regex> regex;
  // The record as stored (the fields above plus "sample", "created" and any other member);
  // written back by custom_rules_to_json with the fields above laid over it.
  Json record = Json::object();
};

struct CustomRules {
  // The rule set as stored, other keys of the file included; written back as it is.
  Json document = Json::object();
  std::vector<std::string> trigger;
  std::vector<std::string> ignore;
  std::vector<CustomFormat> formats;
};

// A role in a JSON document is its stored text: `record["roles"] = roles` writes
// ["ENTRY", "SL", ...]. Reading goes through number_role_from_text, which keeps unknown texts.
void to_json(Json& j, NumberRole role);

// Limits of a pattern that comes from the rules file: a pattern that would backtrack
// without end gives up (no match) instead of stalling the parse.
inline constexpr RegexLimits kUserPatternLimits{100'000, 5'000};

// A format record as the parser uses it; compiles its pattern with kUserPatternLimits.
CustomFormat custom_format_from_json(const Json& record);

// Whether a trigger or ignore phrase can ever be found in a message. Phrases are looked for,
// upper-cased, in the message's normalised text, which is plain ASCII; a phrase that is not
// found in its own message (Arabic, emoji, mathematical letters, accented letters) never is.
bool phrase_can_match(std::string_view phrase);

// The document a missing or damaged rules file stands for: the three empty lists.
Json custom_rules_defaults();

// Builds a rule set from a JSON document laid over custom_rules_defaults(), keeping what the
// loader keeps: phrases that are not blank (turned into text), formats that are objects with a
// non-empty "pattern". A document that is not an object gives the empty rule set.
CustomRules custom_rules_from_json(Json document);

// The document to store for `rules`: its other keys as read, the three lists as they stand.
Json custom_rules_to_json(const CustomRules& rules);

}  // namespace qv
