// Custom signal formats learned from one example message: the numbers of the example are
// found and given roles (entry, stop loss, take profit, ignore), and example and roles are
// turned into a pattern that reads later messages of the same layout.
// Pure functions over immutable tables; safe to call from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/regex.h"
#include "parser/signal.h"

namespace qv {

// The roles a number of an example can have, in the order the role buttons show them.
inline constexpr std::array<std::string_view, 4> FMT_ROLES = {"ENTRY", "SL", "TP", "IGNORE"};

extern const Regex _TOK;        // one number or one word of normalised text
extern const Regex _RE_SLWORD;  // a whole word that labels a stop loss
extern const Regex _RE_TPWORD;  // a whole word that labels a take profit
extern const Regex _RE_ENWORD;  // a whole word that labels an entry
// One whole number: the building block of every format pattern (never compiled alone).
inline constexpr std::string_view _NUMPAT = R"((?<![0-9.])\d+(?:\.\d+)?(?![0-9]))";

// INUM only occurs inside fmt_build: a number the user marked as to be ignored.
enum class FmtKind { NUM, DIR, SYM, WORD, INUM };

struct FmtToken {
  FmtKind kind = FmtKind::WORD;
  std::string text;  // as written in the normalised text
  int line = 0;      // 0-based line of the normalised text the token starts on

  bool operator==(const FmtToken&) const = default;
};

struct FmtTokens {
  std::string text;  // the normalised message
  std::vector<FmtToken> tokens;
};

// One number of an example and the role guessed for it.
struct DetectedNumber {
  std::string value;  // as written in the normalised text: "4272", "0.50"
  std::string label;  // up to two plain words before it on its line, since the previous number
  std::string role;   // one of FMT_ROLES

  bool operator==(const DetectedNumber&) const = default;
};

// The numbers and words of a raw message, in order. Punctuation is never a token: "4272/77"
// gives two numbers and "TP1" one word.
FmtTokens _fmt_tokens(std::string_view text);

// One row per number of the raw example `text`, in message order, with its guessed role.
std::vector<DetectedNumber> fmt_detect(std::string_view text);

// The pattern that reads messages laid out like the raw example `text`; `roles` holds one
// role per number of the example (missing roles count as "IGNORE"). The pattern has one
// capture group per number that is not ignored, in message order; take profits after the
// first are optional.
std::string fmt_build(std::string_view text, const std::vector<std::string>& roles);

// Reads the raw message `text` with format `fmt` for provider `p`. nullopt when the format's
// pattern did not compile, does not match, or gave up at its match limits; else a trade
// carrying `format`, or the reason why the matched message makes no trade.
std::optional<ParseResult> fmt_apply(const CustomFormat& fmt, std::string_view text,
                                     const Provider& p);
// The same for a message already normalised.
std::optional<ParseResult> _fmt_apply_normalized(const CustomFormat& fmt, std::string_view t,
                                                 const Provider& p);

// nullopt when no custom format of `rules` applies to provider `p` and the raw message
// `text`; else the result of the first format whose pattern matches (a record or a reason).
// A format limited to a provider is tried only when its trimmed provider name equals the
// trimmed name of `p` exactly (case counts).
std::optional<ParseResult> _custom_format_hit(const CustomRules* rules, std::string_view text,
                                              const Provider& p);

}  // namespace qv
