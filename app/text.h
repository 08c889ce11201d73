// Small text helpers every subsystem shares: ASCII character classes, trimming, ASCII case
// folding, UTF-8 encoding and counting, and reading whole and real numbers from text. One home
// for each, so that two parts of the program never disagree on what white space, a character
// or a number is. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The six ASCII white-space characters of C's isspace.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);
// The number of characters (code points) of UTF-8 text: its bytes other than continuation bytes.
size_t code_point_count(std::string_view s);
// The first `n` characters (code points) of UTF-8 text; all of it when it has no more.
std::string_view code_point_prefix(std::string_view s, size_t n);

// `s` without white space (ASCII, the separators U+001C..U+001F, and the Unicode spaces written
// as UTF-8) at both ends.
std::string_view trimmed(std::string_view s);
// Length of the white-space character (ASCII or UTF-8 encoded) that starts at s[i], else 0;
// white space being what trimmed() removes. REQUIRES: i < s.size().
size_t space_at(std::string_view s, size_t i);
bool is_blank(std::string_view s);
std::string ascii_upper(std::string_view s);
// ascii_upper(trimmed(s)): how a symbol setting or a phrase is compared with normalised text.
std::string upper_trimmed(std::string_view s);

// The whole of `s` as a whole number: an optional "-" and decimal digits, nothing else (no
// white space, no "+"); nullopt when `s` is anything else or out of the range of int64.
std::optional<std::int64_t> parse_whole(std::string_view s);
// The whole of `s` as a real (decimal or exponent form, as strtod reads it without white space
// or sign "+"); nullopt when `s` is anything else or out of the range of a double.
std::optional<double> parse_real(std::string_view s);

// A number as the user types it into a field: white space around it (what trimmed() removes)
// and one leading "+" are allowed, the rest is read as parse_whole or parse_real reads it. A
// typed real must be finite ("inf" and "nan" cannot be stored as JSON numbers).
std::optional<std::int64_t> typed_whole(std::string_view s);
std::optional<double> typed_real(std::string_view s);

}  // namespace qv
