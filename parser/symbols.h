// Symbol detection: the traded symbol a message names, read from normalised text, with the
// span it occupies so that its digits (US30, GER40) are never read as prices. Pure and
// thread-safe.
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
extern const std::vector<SymbolAlias> kSymbolAliases;

// `\b(` + every alias word, longest first (equal lengths in table order) + `)\b`.
extern const LazyRegex kReAlias;
// Two currency codes with an optional "/" between them: EURUSD, EUR/USD, GBP JPY.
extern const LazyRegex kRePair;
// A pattern piece without groups for any word that names a symbol: an alias word or a pair of
// currency codes (EURUSD, EUR/USD).
std::string symbol_word_piece();

// A pair of byte offsets into normalised text: start inclusive, end exclusive.
using TextSpan = std::pair<size_t, size_t>;

struct SymbolHit {
  std::optional<std::string> symbol;
  std::vector<TextSpan> spans;  // one span when a symbol was found, else empty
};

// The traded symbol named in normalised text `t`: a currency pair of two different codes wins
// over an alias word wherever the two stand.
SymbolHit detect_symbol(std::string_view t);

}  // namespace qv
