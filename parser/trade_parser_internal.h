// The steps of the parse behind parse_signal, for the parser's own tests. Not for use outside
// parser/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/signal.h"

namespace qv::internal {

// The steps of the parse; `notes` (when given) collects the reasons of custom formats that
// recognised the message but failed.
ParseResult parse_signal_with_notes(std::string_view text, const Provider& provider,
                                    const CustomRules* rules,
                                    std::vector<std::string>* notes = nullptr);

}  // namespace qv::internal
