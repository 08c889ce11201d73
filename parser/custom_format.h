// Custom signal formats learned from one example message: the numbers of the example are
// found and given roles (entry, stop loss, take profit, ignore), and example and roles are
// turned into a pattern that reads later messages of the same layout.
// Pure functions over immutable tables; safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/number_role.h"
#include "parser/signal.h"

namespace qv {

// One number of an example and the role guessed for it.
struct DetectedNumber {
  std::string value;  // as written in the normalised text: "4272", "0.50"
  std::string label;  // up to two plain words before it on its line, since the previous number
  NumberRole role = NumberRole::kIgnore;

  bool operator==(const DetectedNumber&) const = default;
};

// One row per number of the raw example `text`, in message order, with its guessed role.
std::vector<DetectedNumber> fmt_detect(std::string_view text);

// The pattern that reads messages laid out like the raw example `text`; `roles` holds one
// role per number of the example (missing roles count as ignored). The pattern has one
// capture group per number that is not ignored, in message order; take profits after the
// first are optional.
std::string fmt_build(std::string_view text, const std::vector<NumberRole>& roles);

// Reads the raw message `text` with format `fmt` for provider `p`. nullopt when the format's
// pattern did not compile, does not match, or gave up at its match limits; else a trade
// carrying `format`, or the reason why the matched message makes no trade.
std::optional<ParseResult> fmt_apply(const CustomFormat& fmt, std::string_view text,
                                     const Provider& p);

}  // namespace qv
