/*
 * Maps the symbol words of normalised text to terminal symbols through two patterns built on first
 * use: one over the alias table's words and one over pairs of currency codes. detect_symbol runs
 * both on the same text and prefers the pair, so "GOLD and EURUSD" yields EURUSD. It also returns
 * the span of the match, so that the caller can blank the symbol's digits before it reads prices.
 */
#include "parser/symbols.h"

#include <fmt/format.h>

#include <algorithm>

namespace qv {

// The alias table; kReAlias is built from it on first use, when every global exists.
const std::vector<SymbolAlias> kSymbolAliases = {
    {"XAUUSD", "XAUUSD"},  {"GOLD", "XAUUSD"},   {"XAU", "XAUUSD"},    {"XAGUSD", "XAGUSD"},
    {"SILVER", "XAGUSD"},  {"XAG", "XAGUSD"},    {"BTCUSD", "BTCUSD"}, {"BTCUSDT", "BTCUSD"},
    {"BITCOIN", "BTCUSD"}, {"BTC", "BTCUSD"},    {"ETHUSD", "ETHUSD"}, {"ETHUSDT", "ETHUSD"},
    {"ETH", "ETHUSD"},     {"US30", "US30"},     {"DJ30", "US30"},     {"DOW", "US30"},
    {"DOWJONES", "US30"},  {"NAS100", "NAS100"}, {"US100", "NAS100"},  {"NASDAQ", "NAS100"},
    {"USTEC", "NAS100"},   {"US500", "US500"},   {"SPX500", "US500"},  {"SP500", "US500"},
    {"GER40", "GER40"},    {"DAX", "GER40"},     {"DE40", "GER40"},    {"USOIL", "USOIL"},
    {"WTI", "USOIL"},      {"OIL", "USOIL"},     {"CRUDE", "USOIL"},
};

namespace {

// The currency codes as a regex alternation, shared by the pair pattern and symbol_word_piece.
constexpr std::string_view kCurrencies = "EUR|USD|GBP|JPY|AUD|NZD|CAD|CHF";

// The alias words joined by "|", longest first so that BTCUSDT is not read as BTC; equal
// lengths keep table order.
std::string alias_words() {
  std::vector<std::string_view> words;
  for (const SymbolAlias& a : kSymbolAliases) words.push_back(a.word);
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += '|';
    // Escaped so that any regex metacharacter in a table word is matched literally.
    joined += regex_escape(words[i]);
  }
  return joined;
}

std::string alias_pattern() { return R"(\b()" + alias_words() + R"()\b)"; }

// Group 1 and group 2 are the two codes. The outer \b keeps a code inside a longer word from
// matching, such as the USD in XAUUSD, where no word boundary stands before the U.
std::string pair_pattern() { return fmt::format(R"(\b({0})\s*/?\s*({0})\b)", kCurrencies); }

}  // namespace

std::string symbol_word_piece() {
  return fmt::format(R"((?:{0}|(?:{1})/?(?:{1})))", alias_words(), kCurrencies);
}

constinit const LazyRegex kReAlias("RE_ALIAS", [] { return alias_pattern(); });
constinit const LazyRegex kRePair("RE_PAIR", [] { return pair_pattern(); });

SymbolHit detect_symbol(std::string_view t) {
  const std::optional<Match> m = kReAlias.search(t);
  const std::optional<Match> pm = kRePair.search(t);
  SymbolHit hit;
  // A pair of equal codes, such as USD USD, names no symbol, and the alias match is used if there
  // is one. For "EUR/USD" the groups give "EURUSD", and the span also covers the slash.
  if (pm && pm->group(1) != pm->group(2)) {
    hit.symbol = std::string(pm->group(1)) + std::string(pm->group(2));
    hit.spans.emplace_back(pm->begin(), pm->end());
  } else if (m) {
    const std::string_view word = m->group(1);
    for (const SymbolAlias& a : kSymbolAliases) {
      if (a.word == word) {
        hit.symbol = std::string(a.symbol);
        break;
      }
    }
    hit.spans.emplace_back(m->begin(), m->end());
  }
  return hit;
}

}  // namespace qv
