#include "launcher/text.h"

#include <gtest/gtest.h>

namespace qv::onefile {
namespace {

TEST(Text, Utf16AndUtf8RoundTrip) {
  const std::u16string units = u"a\u00e9\u20ac\U0001F600\\x";
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\x";
  EXPECT_EQ(utf16_to_utf8(units), utf8);
  EXPECT_EQ(utf8_to_utf16(utf8), units);
  EXPECT_EQ(wide_to_utf8(utf8_to_wide(utf8)), utf8);
  EXPECT_EQ(native_to_utf8(utf16_to_native(units)), utf8);
  EXPECT_EQ(utf16_length(utf8_to_native(utf8)), units.size());
}

// The module's path arrives wide; under the default "C" locale the standard conversion throws
// on the first non-ASCII character, so a temporary folder named "x ü" stopped the program.
TEST(Text, AWidePathWithNonAsciiLettersBecomesAPathUnderTheCLocale) {
  const std::filesystem::path p = wide_to_path(L"/tmp/x \u00fc/\u20ac/Quorvane.so");
  EXPECT_EQ(native_to_utf8(p.native()), "/tmp/x \xC3\xBC/\xE2\x82\xAC/Quorvane.so");
  EXPECT_EQ(native_to_utf8(p.filename().native()), "Quorvane.so");
}

TEST(Text, BrokenInputBecomesReplacementCharacters) {
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_to_utf16("\xC3"), u"\uFFFD");
  EXPECT_EQ(utf8_to_utf16("\xC0\x80"), u"\uFFFD");  // overlong form of NUL
  EXPECT_EQ(utf8_to_utf16("\xFFz"), u"\uFFFDz");
}

}  // namespace
}  // namespace qv::onefile
