#include "parser/normalize.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>

#include "parser/confusables.h"

namespace qv {

// The aliases and the two patterns share this file so that the patterns are built after the
// table they are made from (initialisation order within one file is the order of writing).
const std::vector<SymbolAlias> SYMBOL_ALIASES = {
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

constexpr std::string_view kCurrencies = "EUR|USD|GBP|JPY|AUD|NZD|CAD|CHF";

// Longest words first so that BTCUSDT is not read as BTC; equal lengths keep table order.
std::string alias_pattern() {
  std::vector<std::string_view> words;
  for (const SymbolAlias& a : SYMBOL_ALIASES) words.push_back(a.word);
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string pattern = R"(\b()";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += regex_escape(words[i]);
  }
  pattern += R"()\b)";
  return pattern;
}

std::string pair_pattern() { return fmt::format(R"(\b({0})\s*/?\s*({0})\b)", kCurrencies); }

}  // namespace

const Regex RE_ALIAS(alias_pattern());
const Regex RE_PAIR(pair_pattern());

namespace {

// ---- UTF-8 ------------------------------------------------------------------------------

// Decodes `text`, calling `f` with each code point. Bytes that do not form a well-formed
// sequence (stray continuation bytes, overlong forms, surrogates, code points past U+10FFFF,
// truncated sequences) are skipped one at a time, so nothing invalid ever reaches the
// Unicode library and an overlong "/" cannot turn into a real one.
template <class F>
void decode_utf8(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      f(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = s[i + k];
      const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      f(cp);
      i += len;
    } else {
      ++i;  // drop the lead byte; its continuation bytes are dropped as strays
    }
  }
}

void append_utf8(std::string& out, char32_t cp) {
  std::array<utf8proc_uint8_t, 4> buf{};
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf.data());
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- Unicode normalisation --------------------------------------------------------------

constexpr char32_t kGraphemeJoiner = 0x034F;  // a starter that composes with nothing
// Unicode's stream-safe limit on consecutive non-starters.
constexpr int kMaxNonStarters = 30;

int combining_class(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->combining_class;
}

// Appends the full compatibility decomposition of `cp` (NFKD of the one character).
void append_decomposition(std::vector<utf8proc_int32_t>& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<utf8proc_int32_t>(cp));
    return;
  }
  constexpr utf8proc_option_t kOptions =
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
  std::array<utf8proc_int32_t, 32> buf{};  // the longest decomposition has 18 code points
  int boundclass = UTF8PROC_BOUNDCLASS_START;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), buf.data(),
                                               buf.size(), kOptions, &boundclass);
  if (n < 0) return;
  if (static_cast<size_t>(n) <= buf.size()) {
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    return;
  }
  std::vector<utf8proc_int32_t> big(static_cast<size_t>(n));
  boundclass = UTF8PROC_BOUNDCLASS_START;
  n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), big.data(), n, kOptions,
                              &boundclass);
  if (n > 0) out.insert(out.end(), big.begin(), big.begin() + std::min<size_t>(n, big.size()));
}

// Scratch buffers, kept across the pieces of one text.
struct Buffers {
  std::vector<char32_t> cps;
  std::vector<utf8proc_int32_t> piece;
};

// NFKC of `cps` into `buf`. The decomposition is done per character and then put in
// canonical order. A run of more than 30 combining marks gets a grapheme joiner after every
// 30th, as Unicode's stream-safe text format prescribes; this bounds the sort of each run, so
// a hostile message of a million marks costs linear time. Only such runs (no real text has
// them) can come out differently from plain NFKC: a mark past the 30th no longer composes
// with the letter before the run.
void nfkc(const std::vector<char32_t>& cps, std::vector<utf8proc_int32_t>& buf,
          std::vector<utf8proc_int32_t>& piece) {
  buf.clear();
  buf.reserve(cps.size() + cps.size() / 8 + 4);
  int non_starters = 0;
  for (char32_t cp : cps) {
    if (cp < 0x80) {
      buf.push_back(static_cast<utf8proc_int32_t>(cp));
      non_starters = 0;
      continue;
    }
    piece.clear();
    append_decomposition(piece, cp);
    for (utf8proc_int32_t d : piece) {
      if (combining_class(static_cast<char32_t>(d)) == 0) {
        non_starters = 0;
      } else {
        if (non_starters == kMaxNonStarters) {
          buf.push_back(static_cast<utf8proc_int32_t>(kGraphemeJoiner));
          non_starters = 0;
        }
        ++non_starters;
      }
      buf.push_back(d);
    }
  }
  // Canonical ordering: each run of non-starters sorted stably by combining class.
  for (size_t i = 0; i < buf.size();) {
    if (buf[i] < 0x80 || combining_class(static_cast<char32_t>(buf[i])) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < buf.size() && buf[j] >= 0x80 && combining_class(static_cast<char32_t>(buf[j])) != 0)
      ++j;
    // Insertion sort: stable, no allocation, and runs hold at most 30 marks.
    for (size_t k = i + 1; k < j; ++k) {
      const utf8proc_int32_t mark = buf[k];
      const int ccc = combining_class(static_cast<char32_t>(mark));
      size_t m = k;
      while (m > i && combining_class(static_cast<char32_t>(buf[m - 1])) > ccc) {
        buf[m] = buf[m - 1];
        --m;
      }
      buf[m] = mark;
    }
    i = j;
  }
  const utf8proc_ssize_t n =
      utf8proc_normalize_utf32(buf.data(), static_cast<utf8proc_ssize_t>(buf.size()),
                               static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<utf8proc_int32_t> nfkc(const std::vector<char32_t>& cps) {
  std::vector<utf8proc_int32_t> buf, piece;
  nfkc(cps, buf, piece);
  return buf;
}

// Replacements made before anything else: arrows read as gaps, dashes and the full-width
// colon as their ASCII forms.
char32_t replace_punctuation(char32_t cp) {
  switch (cp) {
    case 0x2192:  // RIGHTWARDS ARROW
    case 0x27A1:  // BLACK RIGHTWARDS ARROW
      return U' ';
    case 0x2013:  // EN DASH
    case 0x2014:  // EM DASH
    case 0x2212:  // MINUS SIGN
      return U'-';
    case 0xFF1A:  // FULLWIDTH COLON
      return U':';
    default:
      return cp;
  }
}

void folded_code_points(std::string_view text, bool replace, std::vector<char32_t>& cps) {
  cps.clear();
  decode_utf8(text, [&](char32_t cp) {
    if (replace) cp = replace_punctuation(cp);
    cps.push_back(confusables::fold(cp));
  });
}

std::vector<char32_t> folded_code_points(std::string_view text, bool replace) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  folded_code_points(text, replace, cps);
  return cps;
}

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

void append_ascii(std::string& out, std::string_view ascii, bool upper) {
  if (!upper) {
    out.append(ascii);
    return;
  }
  for (char c : ascii) out.push_back(ascii_upper(c));
}

// Normalises a piece of text that holds non-ASCII bytes.
void normalize_piece(std::string_view piece, bool upper, Buffers& b,
                     std::vector<utf8proc_int32_t>& composed, std::string& out) {
  folded_code_points(piece, true, b.cps);
  nfkc(b.cps, composed, b.piece);
  for (utf8proc_int32_t cp : composed) {
    const char32_t c = confusables::fold(static_cast<char32_t>(cp));
    if (c < 0x80) out.push_back(upper ? ascii_upper(static_cast<char>(c)) : static_cast<char>(c));
  }
}

bool category_starts_with(char32_t cp, char letter) {
  const char* cat = utf8proc_category_string(static_cast<utf8proc_int32_t>(cp));
  return cat != nullptr && cat[0] == letter;
}

// ---- Numbers ----------------------------------------------------------------------------

std::optional<double> to_real(std::string_view s) {
  double v = 0.0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Round half to even on the exact binary value, like rounding to a number of decimals
// anywhere else; the fixed-point text of the value is exact before it is cut.
double round_to(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  return to_real(fmt::format("{:.{}f}", v, decimals)).value_or(v);
}

// normalize, or its text before upper-casing when `upper` is false.
std::string normalized_text(std::string_view text, bool upper) {
  std::string out;
  if (is_ascii(text)) {
    if (!upper) return std::string(text);
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), ascii_upper);
    return out;
  }
  // Only the stretches around non-ASCII bytes need the Unicode machinery. Text can be cut
  // before any ASCII character: none is ever the second part of a composition, and all are
  // starters, so no reordering crosses them. The ASCII character just before a non-ASCII
  // stretch goes with it, as it may compose with a following combining mark.
  out.reserve(text.size());
  Buffers buffers;
  std::vector<utf8proc_int32_t> composed;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && is_ascii_byte(text[j])) ++j;
    if (j == text.size()) {
      append_ascii(out, text.substr(i), upper);
      break;
    }
    const size_t start = j > i ? j - 1 : j;
    append_ascii(out, text.substr(i, start - i), upper);
    size_t k = j;
    while (k < text.size() && !is_ascii_byte(text[k])) ++k;
    normalize_piece(text.substr(start, k - start), upper, buffers, composed, out);
    i = k;
  }
  return out;
}

}  // namespace

// ---- Public functions -------------------------------------------------------------------

std::string normalize(std::string_view text) { return normalized_text(text, true); }

std::string normalize_keep_case(std::string_view text) { return normalized_text(text, false); }

std::vector<std::string> unusual_letters(std::string_view text) {
  std::vector<std::string> letters;
  if (is_ascii(text)) return letters;
  std::unordered_set<utf8proc_int32_t> seen;
  for (utf8proc_int32_t cp : nfkc(folded_code_points(text, false))) {
    const auto c = static_cast<char32_t>(cp);
    if (c <= 127 || !(category_starts_with(c, 'L') || category_starts_with(c, 'N'))) continue;
    if (!seen.insert(cp).second) continue;
    std::string s;
    append_utf8(s, c);
    letters.push_back(std::move(s));
  }
  return letters;
}

SymbolHit detect_symbol(std::string_view t) {
  const std::optional<Match> m = RE_ALIAS.search(t);
  const std::optional<Match> pm = RE_PAIR.search(t);
  SymbolHit hit;
  if (pm && pm->group(1) != pm->group(2)) {
    hit.symbol = std::string(pm->group(1)) + std::string(pm->group(2));
    hit.spans.emplace_back(pm->begin(), pm->end());
  } else if (m) {
    const std::string_view word = m->group(1);
    for (const SymbolAlias& a : SYMBOL_ALIASES) {
      if (a.word == word) {
        hit.symbol = std::string(a.symbol);
        break;
      }
    }
    hit.spans.emplace_back(m->begin(), m->end());
  }
  return hit;
}

std::string plain_name(std::string_view name, size_t maxlen) {
  std::string joined;
  joined.reserve(name.size());
  std::vector<char32_t> one(1);
  std::vector<utf8proc_int32_t> decomposed;
  decode_utf8(name, [&](char32_t ch) {
    if (const char cap = confusables::small_capital(ch)) ch = static_cast<char32_t>(cap);
    if (ch >= 0x1F1E6 && ch <= 0x1F1FF) {  // regional indicators: the letters of flags
      joined.push_back(static_cast<char>('A' + (ch - 0x1F1E6)));
    } else if (category_starts_with(ch, 'S')) {
      joined.push_back(' ');
    } else if (ch < 0x80) {
      joined.push_back(static_cast<char>(ch));
    } else {
      one[0] = ch;
      decomposed.clear();
      for (utf8proc_int32_t c : nfkc(one))
        append_decomposition(decomposed, static_cast<char32_t>(c));
      for (utf8proc_int32_t c : decomposed)
        if (c < 0x80) joined.push_back(static_cast<char>(c));
    }
  });
  // Only letters, digits, space, "_" and "-" stay; whitespace runs become one space.
  std::string out;
  out.reserve(joined.size());
  bool pending_space = false;
  for (char c : joined) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!keep) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  if (out.size() > maxlen) out.resize(maxlen);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string name_key(std::string_view name) {
  std::string key;
  for (char c : plain_name(name, 64)) {
    c = ascii_upper(c);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) comma = s.size();
    std::string_view piece = s.substr(start, comma - start);
    while (!piece.empty() && is_ascii_space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_ascii_space(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) {
      std::string word(piece);
      std::transform(word.begin(), word.end(), word.begin(), ascii_upper);
      words.push_back(std::move(word));
    }
    start = comma + 1;
  }
  return words;
}

double expand(std::string_view first, std::optional<std::string_view> second) {
  const double a = to_real(first).value_or(0.0);
  if (!second) return a;
  const std::string_view sec = *second;
  if (sec.find('.') != std::string_view::npos) return to_real(sec).value_or(a);

  const size_t point = first.find('.');
  const std::string_view int_part = first.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : first.substr(point + 1);
  // Anything but plain digits is no shorthand the parser captures; no guessing then.
  if (!all_digits(int_part) || !all_digits(frac_part) || !all_digits(sec))
    return to_real(sec).value_or(a);
  const size_t dec = frac_part.size();
  const size_t int_len = int_part.size();
  // Written as signed: a first number without digits before the point has limit -1.
  const long long limit =
      dec != 0 ? static_cast<long long>(dec) : static_cast<long long>(int_len) - 1;
  if (static_cast<long long>(sec.size()) > limit) return to_real(sec).value_or(a);

  // From here sec is no longer than first's digits. The value is built as decimal text and
  // read once, which is the exact quotient rounded once, with no integer to overflow.
  std::string kept = std::string(int_part) + std::string(frac_part);
  kept.resize(kept.size() - sec.size());
  kept += sec;
  std::string text(kept.data(), kept.size() - dec);
  if (dec > 0) text.append(".").append(kept.data() + kept.size() - dec, dec);
  double val = to_real(text).value_or(a);
  // 10^len(second) / 10^dec, read from its decimal text so it is the nearest double.
  const long long exponent = static_cast<long long>(sec.size()) - static_cast<long long>(dec);
  const double step = to_real(fmt::format("1e{}", exponent)).value_or(1.0);
  if (std::fabs(val - a) > 0.8 * step) val = val < a ? val + step : val - step;
  return round_to(val, static_cast<int>(dec) + 2);
}

}  // namespace qv
