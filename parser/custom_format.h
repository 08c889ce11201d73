// Custom signal formats learned from one example message: the numbers of the example are
// found and given roles (entry, stop loss, take profit, ignore), and example and roles are
// turned into a pattern that reads later messages of the same layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/signal.h"

namespace qv {

// nullopt when no custom format of `rules` applies to provider `p` and the raw message
// `text`; else the result of the first format whose pattern matches (a record or a reason).
std::optional<ParseResult> _custom_format_hit(const CustomRules* rules, std::string_view text,
                                              const Provider& p);

}  // namespace qv
