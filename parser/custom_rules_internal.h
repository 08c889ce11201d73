// The two phrase checks the parser runs with the custom rules. Not for use outside parser/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/custom_rules.h"

namespace qv::internal {

// The first ignore (resp. close-trigger) phrase, as stored, whose trimmed upper-case form
// occurs in normalised text `text_upper`; nullopt when none does or `rules` is null.
std::optional<std::string> _custom_ignore_hit(const CustomRules* rules,
                                              std::string_view text_upper);
std::optional<std::string> _custom_trigger_hit(const CustomRules* rules,
                                               std::string_view text_upper);

}  // namespace qv::internal
