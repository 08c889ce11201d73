/*
 * Works on UTF-8 text directly. decode finds the code point at a byte and its length, and
 * collapsed builds on it to give both the white-space collapse and the preview. The fingerprint
 * works on raw bytes, the hint on unusual_letters' output, and the log-line form on byte patterns.
 */
#include "copier/message_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/text.h"
#include "parser/normalize.h"

namespace qv {

namespace {

// The code point starting at s[i] and its length in bytes; an invalid byte is taken alone.
std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte or any other byte gives 0, which becomes U+FFFD of length 1, as does a
  // sequence that runs past the end.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b, 1};
  // The mask keeps the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
  // gives U+00E9.
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// collapse_space, stopping once `limit` characters are out.
std::string collapsed(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit * 4));
  bool gap = false;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < limit;) {
    if (const size_t n = space_at(text, i); n > 0) {
      gap = true;
      i += n;
      continue;
    }
    // A gap is written only before a following character, so leading and trailing white space
    // never reach the output, and a run of any length gives one space.
    if (gap && !out.empty()) {
      out += ' ';
      // The inserted space counts as one of the `limit` characters.
      if (++chars == limit) break;
    }
    gap = false;
    // Only the length is used: the bytes are copied as they stand, so an invalid byte passes
    // through alone.
    const size_t n = decode(text, i).second;
    out.append(text.substr(i, n));
    ++chars;
    i += n;
  }
  return out;
}

}  // namespace

// text.size() bytes can never hold more characters than that, so this limit never cuts.
std::string collapse_space(std::string_view text) { return collapsed(text, text.size()); }

std::string message_preview(std::string_view text) { return collapsed(text, 60); }

// Computes 64-bit FNV-1a from its offset basis and prime, first over the chat in decimal followed
// by a colon, then over the text.
std::string duplicate_fingerprint(std::int64_t chat, std::string_view normalized_text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto add = [&hash](std::string_view bytes) {
    for (char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
  };
  add(fmt::format("{}:", chat));
  add(normalized_text);
  return fmt::format("{:016x}", hash);
}

// Lists the first ten letters from unusual_letters, separated by spaces, and the code points of
// the first five, each read from its first code point.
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
    points += fmt::format("U+{:04X}", static_cast<std::uint32_t>(decode(odd[k], 0).first));
  }
  return "  [unreadable letters: " + letters + " (" + points + ")]";
}

std::string log_line_text(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    // Each ASCII control byte and DEL becomes its own space, so CRLF gives two spaces.
    if (b < 0x20 || b == 0x7F) {
      out += ' ';
    } else if (b == 0xC2 && i + 1 < line.size() &&
               static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
      // A C1 control is the two bytes C2 80 to C2 9F and becomes one space; C2 A0 and above stays.
      out += ' ';
      ++i;
    } else if (b == 0xE2 && i + 2 < line.size() && line[i + 1] == '\x80' &&
               (line[i + 2] == '\xA8' || line[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the three bytes E2 80 A8 and E2 80 A9, and each becomes one space.
      out += ' ';
      i += 2;
    } else {
      // Every other byte is copied unchanged, including a lead byte left alone at the end.
      out += line[i];
    }
  }
  return out;
}

}  // namespace qv
