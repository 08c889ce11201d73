/*
 * Runs stored paths through safe_entry_path. Kept paths must come back relative and match in
 * generic form, while traversal, rooted, UNC, drive, stream-colon, empty, lone-dot and
 * trailing-separator paths must be refused.
 */
#include "launcher/entry_path.h"

#include <gtest/gtest.h>

#include "launcher/text.h"

namespace qv::onefile {
namespace {

TEST(EntryPath, KeptPathsAndRefusedOnes) {
  struct Case {
    const char16_t* stored;
    const char* want;  // generic form, or nullptr when refused
  } cases[] = {
      {u"Quorvane.dll", "Quorvane.dll"},
      {u"tcl8.6\\encoding\\utf-8.enc", "tcl8.6/encoding/utf-8.enc"},
      {u"a/b\\c", "a/b/c"},
      {u"a\\.\\b", "a/b"},
      {u"a\\\\b", "a/b"},
      {u"a\\b..c", "a/b..c"},
      {u"..\\..\\x", nullptr},
      {u"a\\..\\..\\x", nullptr},
      {u"a\\..", nullptr},
      {u"\\x", nullptr},
      {u"/etc/passwd", nullptr},
      {u"\\\\server\\share\\x", nullptr},
      {u"C:\\x", nullptr},
      {u"C:x", nullptr},
      {u"a\\b:stream", nullptr},
      {u"", nullptr},
      {u".", nullptr},
      {u"a\\", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16_to_utf8(c.stored));
    const auto got = safe_entry_path(c.stored);
    if (c.want == nullptr) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      ASSERT_TRUE(got);
      // generic_string separates levels with "/" on every platform, so one expected string serves
      // both Windows and POSIX.
      EXPECT_EQ(got->generic_string(), c.want);
      EXPECT_TRUE(got->is_relative());
    }
  }
}

}  // namespace
}  // namespace qv::onefile
