// Small text helpers shared by the parser modules: reading the numbers the patterns
// captured, trimming and ASCII case folding. Pure and thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qv {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The pieces joined: how composite patterns are built from their parts.
std::string concat(std::initializer_list<std::string_view> pieces);

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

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

// Normalised text with every long run of white space shortened to a form that every parser
// pattern reads the same way: a horizontal stretch longer than SQUEEZE_KEEP characters keeps
// SQUEEZE_KEEP of them, and the stretch from a run's first to its last line break, when
// longer than that, becomes one line break. The parser patterns only cross white space with
// \s*, or with classes bounded to fewer characters than kept here, so they find the same
// numbers; adjacent \s* pieces (STOP\s*-?\s*LOSS) then stay linear on a run of thousands of
// spaces. Returns `t` itself when nothing needs shortening (no copy), else a view of `buf`.
inline constexpr size_t SQUEEZE_KEEP = 16;
std::string_view squeeze_space(std::string_view t, std::string& buf);

}  // namespace qv
