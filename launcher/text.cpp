/*
 * Converts text between UTF-8, UTF-16, the platform's wide strings and the native path string by
 * decoding one code point at a time and encoding it again. The decoders advance an index past what
 * they consumed and return U+FFFD for malformed input. The encoders turn surrogates and values
 * above U+10FFFF into U+FFFD. Which path a conversion takes depends on the width of wchar_t and on
 * whether the native string is UTF-16 (Windows) or UTF-8 bytes.
 */
#include "launcher/text.h"

namespace qv::onefile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Example: U+20AC takes the three-byte branch, 0xE0|0x02, 0x80|0x02 and 0x80|0x2C, giving E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten bits
// 0x200 give DE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes one code point of UTF-8 at text[i], advancing i; malformed bytes give U+FFFD.
char32_t next_utf8(std::string_view text, std::size_t& i) {
  // Reading each byte as unsigned char keeps the comparisons against 0x80 and the masks free of
  // sign extension.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i++);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or a lead byte from F8 up consumes only itself, so "\xFFz" gives
    // U+FFFD then z.
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // A missing or wrong continuation byte is left unconsumed for the next call; "\xC3" alone
    // gives one U+FFFD.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, and becomes U+FFFD.
  return cp < min ? kReplacement : cp;
}

// Decodes one code point of UTF-16 at units[i], advancing i; lone surrogates give U+FFFD.
template <typename Unit>
char32_t next_utf16(std::basic_string_view<Unit> units, std::size_t& i) {
  const char32_t u = static_cast<char16_t>(units[i++]);
  // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (u >= 0xD800 && u <= 0xDBFF && i < units.size()) {
    const char32_t low = static_cast<char16_t>(units[i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  // A high surrogate without a low one, or a lone low one, consumes one unit, so D800 followed by
  // x gives EF BF BD then x.
  return (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) append_utf8(out, next_utf16(units, i));
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Each input byte yields at most one unit, so the input size is an upper bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf16(out, next_utf8(text, i));
  return out;
}

std::string wide_to_utf8(std::wstring_view text) {
  if constexpr (sizeof(wchar_t) == 2) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) append_utf8(out, next_utf16(text, i));
    return out;
  } else {
    std::string out;
    // Each value is one code point here; append_utf8 still replaces surrogates and values above
    // U+10FFFF.
    for (wchar_t c : text) append_utf8(out, static_cast<char32_t>(c));
    return out;
  }
}

std::wstring utf8_to_wide(std::string_view text) {
  std::wstring out;
  if constexpr (sizeof(wchar_t) == 2) {
    for (char16_t u : utf8_to_utf16(text)) out.push_back(static_cast<wchar_t>(u));
  } else {
    for (std::size_t i = 0; i < text.size();)
      out.push_back(static_cast<wchar_t>(next_utf8(text, i)));
  }
  return out;
}

#ifdef _WIN32
NativeString utf16_to_native(std::u16string_view units) {
  return NativeString(units.begin(), units.end());
}
std::string native_to_utf8(const NativeString& text) { return wide_to_utf8(text); }
NativeString utf8_to_native(std::string_view text) { return utf8_to_wide(text); }
std::size_t utf16_length(const NativeString& text) { return text.size(); }
#else
NativeString utf16_to_native(std::u16string_view units) { return utf16_to_utf8(units); }
std::string native_to_utf8(const NativeString& text) { return text; }
NativeString utf8_to_native(std::string_view text) { return NativeString(text); }
// Counts by converting the whole text, so each malformed sequence counts as the one unit of its
// U+FFFD.
std::size_t utf16_length(const NativeString& text) { return utf8_to_utf16(text).size(); }
#endif

std::filesystem::path wide_to_path(std::wstring_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(text));
#else
  return std::filesystem::path(wide_to_utf8(text));
#endif
}

// Each byte becomes one native unit with no UTF-8 decoding, so only ASCII input keeps its meaning
// on Windows.
NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

}  // namespace qv::onefile
