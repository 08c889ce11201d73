// Small text helpers shared by the parser modules: reading the numbers the patterns
// captured, trimming and ASCII case folding. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Digits with an optional "." and decimals, as the number patterns capture them, as a real.
// A number too large for a double reads as infinity, one too small as 0; text that is not
// such a number reads as 0.
double to_real(std::string_view digits);

// `s` without white space (ASCII, and the Unicode spaces written as UTF-8) at both ends.
std::string_view trimmed(std::string_view s);
bool is_blank(std::string_view s);
std::string ascii_upper(std::string_view s);
// ascii_upper(trimmed(s)): how a symbol setting or a phrase is compared with normalised text.
std::string upper_trimmed(std::string_view s);

}  // namespace qv
