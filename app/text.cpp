/*
 * Implements the shared text helpers on raw UTF-8 bytes. Characters are counted by skipping
 * continuation bytes, and white space is matched byte by byte against ASCII, U+001C..U+001F and a
 * fixed list of encoded Unicode spaces. trimmed() works inward from both ends with space_at and
 * space_before. The typed_ readers trim and drop one "+", then hand the rest to the strict
 * from_chars readers.
 */
#include "app/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace qv {

// Example: U+20AC takes the three-byte branch and gives 0xE2 0x82 0xAC, each continuation byte
// carrying six bits under the 10xxxxxx mark.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `s` without one leading "+", after white space around it is removed.
std::string_view unsigned_typed(std::string_view s) {
  s = trimmed(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  return s;
}

}  // namespace

size_t code_point_count(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(c); }));
}

std::string_view code_point_prefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size(); ++i) {
    if (!is_continuation(s[i]) && count++ == n) break;
  }
  return s.substr(0, i);
}

size_t space_at(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (is_space(s[i]) || (c >= 0x1c && c <= 0x1f)) return 1;
  if (c < 0x80) return 0;
  // NEL, no-break space, ogham space, the U+2000 spaces, line and paragraph separators,
  // narrow and medium spaces, ideographic space.
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::string_view sp : kSpaces) {
    // substr clips at the end of s, so a space cut short by the end of the text never matches.
    if (s.substr(i, sp.size()) == sp) return sp.size();
  }
  return 0;
}

namespace {

// Length of the white-space character that ends at s[e - 1], else 0.
size_t space_before(std::string_view s, size_t e) {
  // A space of exactly len bytes must start at e - len, so a character that starts there but ends
  // elsewhere does not count. The 3-byte ideographic space fails at len 1 and 2, where only its
  // continuation bytes are seen, and matches at 3.
  for (size_t len = 1; len <= 3 && len <= e; ++len) {
    if (space_at(s, e - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e) {
    const size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    // Cutting s at e keeps space_at from matching bytes past e, and the e - n < b test keeps the
    // back end from crossing the front one.
    const size_t n = space_before(s.substr(0, e), e);
    if (n == 0 || e - n < b) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trimmed(s).empty(); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string upper_trimmed(std::string_view s) { return ascii_upper(trimmed(s)); }

std::optional<std::int64_t> parse_whole(std::string_view s) {
  std::int64_t v = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // ptr != end refuses trailing text such as "12a". from_chars takes no "+" or white space, and an
  // overflow sets ec, so each of these gives nullopt.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

std::optional<double> parse_real(std::string_view s) {
  double v = 0.0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

std::optional<std::int64_t> typed_whole(std::string_view s) {
  return parse_whole(unsigned_typed(s));
}

std::optional<double> typed_real(std::string_view s) {
  const std::optional<double> v = parse_real(unsigned_typed(s));
  // from_chars accepts "inf" and "nan", which parse_real lets through; they are refused only here.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace qv
