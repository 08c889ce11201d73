/*
 * Shapes message text for the log: collapse_space turns whitespace runs into single spaces and
 * trims both ends, message_preview keeps the first 60 code points of that, and unreadable_hint
 * lists what unusual_letters reports. All three rely on one UTF-8 decoder that reads a bad byte as
 * a one-byte U+FFFD, so every scan moves forward.
 */
#include "telegram/message_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "parser/normalize.h"

namespace qv {

namespace {

// The code point starting at s[i] and its length in bytes; an invalid byte is taken alone.
std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // A continuation byte (10xxxxxx) gives 0; 0xE1 >> 4 == 14 gives 3.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b, 1};
  // Keeps the lead byte's payload bits: for n = 3, 0x7F >> 3 = 0x0F.
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::string collapse_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    auto [cp, n] = decode(text, i);
    if (is_space(cp)) {
      gap = true;
    } else {
      // A space is written only before a later character, so "  good   morning\n " becomes "good
      // morning".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string message_preview(std::string_view text) {
  std::string all = collapse_space(text);
  size_t i = 0;
  // Counts code points, not bytes, so no multibyte letter is cut.
  for (int chars = 0; i < all.size() && chars < 60; ++chars) i += decode(all, i).second;
  all.resize(i);
  return all;
}

std::string unreadable_hint(std::string_view text) {
  std::vector<std::string> odd = unusual_letters(text);
  if (odd.empty()) return "";
  std::string letters, points;
  for (size_t k = 0; k < odd.size() && k < 10; ++k) {
    if (k) letters += ' ';
    letters += odd[k];
  }
  for (size_t k = 0; k < odd.size() && k < 5; ++k) {
    if (k) points += ", ";
    // Its first code point, e.g. E1 83 91 gives U+10D1.
    points += fmt::format("U+{:04X}", static_cast<std::uint32_t>(decode(odd[k], 0).first));
  }
  return "  [unreadable letters: " + letters + " (" + points + ")]";
}

}  // namespace qv
