// Small text helpers every subsystem shares: ASCII character classes, trimming, ASCII case
// folding, UTF-8 encoding and reading a real from text. One home for each, so that two parts
// of the program never disagree on what white space or a number is. Pure and thread-safe.
#pragma once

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

// The whole of `s` as a real (decimal or exponent form, as strtod reads it without white space
// or sign "+"); nullopt when `s` is anything else or out of the range of a double.
std::optional<double> parse_real(std::string_view s);

}  // namespace qv
