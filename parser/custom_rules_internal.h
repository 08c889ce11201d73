// The two phrase checks the parser runs with the custom rules. Not for use outside parser/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/custom_rules.h"

namespace qv::internal {

// The first ignore phrase, as stored, whose trimmed upper-case form occurs in normalised text
// `text_upper`; nullopt when none does or `rules` is null.
std::optional<std::string> custom_ignore_hit(const CustomRules* rules, std::string_view text_upper);
// Every close-trigger phrase, as stored, whose trimmed upper-case form occurs in `text_upper`,
// in stored order (the first is the hit); empty when none does or `rules` is null. The views
// point into `rules`.
std::vector<std::string_view> custom_trigger_hits(const CustomRules* rules,
                                                  std::string_view text_upper);

}  // namespace qv::internal
