// The pieces of the custom formats that only the parser's own modules and their tests use:
// the tokenizer and its tables, the number piece of every built pattern, and the look-up the
// trade parser calls. Not for use outside parser/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/provider.h"
#include "parser/custom_rules.h"
#include "parser/patterns.h"
#include "parser/regex.h"
#include "parser/signal.h"

namespace qv::internal {

extern const LazyRegex kTok;       // one number or one word of normalised text
extern const LazyRegex kReSlword;  // a whole word that labels a stop loss
extern const LazyRegex kReTpword;  // a whole word that labels a take profit
extern const LazyRegex kReEnword;  // a whole word that labels an entry
// One whole number standing alone: the building block of every format pattern (never
// compiled alone).
inline constexpr std::string_view kNumpat = R"((?<![0-9.])\d+(?:\.\d+)?(?![0-9]))";
static_assert(kNumpat.substr(11, kNumber.size()) == kNumber);

// kInum only occurs inside fmt_build: a number the user marked as to be ignored.
enum class FmtKind { kNum, kDir, kSym, kWord, kInum };

struct FmtToken {
  FmtKind kind = FmtKind::kWord;
  std::string text;  // as written in the normalised text
  int line = 0;      // 0-based line of the normalised text the token starts on

  bool operator==(const FmtToken&) const = default;
};

struct FmtTokens {
  std::string text;  // the normalised message
  std::vector<FmtToken> tokens;
};

// The numbers and words of a raw message, in order. Punctuation is never a token: "4272/77"
// gives two numbers and "TP1" one word.
FmtTokens fmt_tokens(std::string_view text);

// fmt_apply for a message already normalised.
std::optional<ParseResult> fmt_apply_normalized(const CustomFormat& fmt, std::string_view t,
                                                const Provider& p);

// nullopt when no custom format of `rules` applies to provider `p` and the message `t`
// (already normalised: normalize(text)); else the result of the first format whose pattern
// matches (a record or a reason).
// A format limited to a provider is tried only when its trimmed provider name equals the
// trimmed name of `p` exactly (case counts).
std::optional<ParseResult> custom_format_hit(const CustomRules* rules, std::string_view t,
                                             const Provider& p);

}  // namespace qv::internal
