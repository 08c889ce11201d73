// Follow-up messages for trades already open (move the stop loss, a target reached, close
// half, close all...) read as management commands, or as a reason when the message is only
// a progress report or does not give its command now (negated, asked, waiting for a price, a
// level or a time, only announced: parser/command_context.h). A step of the trade parser; pure
// and thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/regex.h"
#include "parser/signal.h"

namespace qv {

extern const LazyRegex kReMBe;       // a breakeven phrase (the bare word BE aside)
extern const LazyRegex kReMBareBe;   // the bare word BE: a request only when written in capitals
extern const LazyRegex kReMSlto;     // stop loss moved to a price (group 1)
extern const LazyRegex kReMTpto;     // take profit moved to a price (group 1)
extern const LazyRegex kReMTpfinal;  // the final target, or all targets, reached
extern const LazyRegex kReMTplevel;  // take-profit level (group 1) reached
extern const LazyRegex kReMPartial;  // close part of the position
extern const LazyRegex kReMClose;    // close everything
extern const LazyRegex kReMResult;   // a result report (pips, points in profit)
extern const LazyRegex kReMPercent;  // a percentage, decimals allowed (group 1)

// The command in `message`, whose normalised text is `t`, for provider `p`: a command record,
// a reason (a notice that is recorded but not acted on, or a command held back), or nullopt
// when it is no management message. `squeezed` is squeeze_space(t), which the patterns read;
// `rules` supplies the custom close-trigger phrases (null: none), which are looked for in `t`
// itself.
std::optional<ParseResult> parse_management(std::string_view message, std::string_view t,
                                            std::string_view squeezed, const Provider& p,
                                            const CustomRules* rules);

}  // namespace qv
