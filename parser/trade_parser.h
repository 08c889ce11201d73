// The signal parser's entry point: one message text and the provider of its chat become a
// trade, a management command, or the reason why the message is not copied. Never throws on
// input and runs in bounded time whatever the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/signal.h"

namespace qv {

// Parses with the custom rule set `rules` (null: none); the caller passes the snapshot it holds,
// so one parse sees one rule set. A custom format that recognised the message but failed is
// named in the reason: "  (custom format tried: ...)".
ParseResult parse_signal(std::string_view text, const Provider& provider, const CustomRules* rules);

// The steps of the parse; `notes` (when given) collects the reasons of custom formats that
// recognised the message but failed.
ParseResult _parse_signal(std::string_view text, const Provider& provider, const CustomRules* rules,
                          std::vector<std::string>* notes = nullptr);

}  // namespace qv
