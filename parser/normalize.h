// Text normalisation and symbol detection. Channels write the same instruction in many
// typographic disguises (emoji, arrows, look-alike Cyrillic and Greek letters, mathematical
// and small-capital letters, full-width forms, Arabic-Indic digits); every parser pattern
// works on one canonical form instead: plain ASCII, upper case, line breaks kept.
// All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/regex.h"

namespace qv {

// Symbol words as they appear in normalised text, and the terminal symbol each stands for,
// in table order.
struct SymbolAlias {
  std::string_view word;
  std::string_view symbol;
};
extern const std::vector<SymbolAlias> SYMBOL_ALIASES;

// `\b(` + every alias word, longest first (equal lengths in table order) + `)\b`.
extern const Regex RE_ALIAS;
// Two currency codes with an optional "/" between them: EURUSD, EUR/USD, GBP JPY.
extern const Regex RE_PAIR;

// Message text to normalised text: upper-case ASCII, line breaks kept. Bytes that are not
// valid UTF-8 are dropped like any other non-ASCII character.
std::string normalize(std::string_view text);

// normalize(text) before its upper-casing: the same characters at the same offsets, letters in
// the case the message wrote them once look-alikes and compatibility forms are folded (a
// mathematical bold B is a capital B here).
std::string normalize_keep_case(std::string_view text);

// Letters and digits (as UTF-8 characters) that normalisation cannot fold to ASCII, in order
// of first appearance, without repeats.
std::vector<std::string> unusual_letters(std::string_view text);

// A pair of byte offsets into normalised text: start inclusive, end exclusive.
using TextSpan = std::pair<size_t, size_t>;

struct SymbolHit {
  std::optional<std::string> symbol;
  std::vector<TextSpan> spans;  // one span when a symbol was found, else empty
};

// The traded symbol named in normalised text `t`: a currency pair of two different codes wins
// over an alias word wherever the two stand.
SymbolHit detect_symbol(std::string_view t);

// Any display name as plain ASCII of at most `maxlen` characters, trimmed, with flags as
// their country codes and small capitals as capitals. Letter case is kept.
std::string plain_name(std::string_view name, size_t maxlen = 24);

// plain_name(name, 64) upper-cased with everything but A-Z and 0-9 removed.
std::string name_key(std::string_view name);

// A comma-separated word-list setting as trimmed, upper-case, non-empty words.
std::vector<std::string> split_words(std::string_view s);

// Price-pair shorthand: the value meant by `second` when written after `first`, as in 4272/77
// (4277), 1.0850/70 (1.087) or 4295/05 (4305). Without `second`, `first` as a number.
double expand(std::string_view first, std::optional<std::string_view> second = std::nullopt);

}  // namespace qv
