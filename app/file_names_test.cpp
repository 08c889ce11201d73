/*
 * Checks the prefix-and-suffix match with and without case folding, and that a path's last
 * component comes back as the same UTF-8 bytes it was built from.
 */
#include "app/file_names.h"

#include <gtest/gtest.h>

#include "app/environment.h"

namespace qv {
namespace {

TEST(FileNames, PatternsMatchLikeThePlatformsListing) {
  const struct {
    const char* name;
    bool exact;        // case-sensitive file systems
    bool ignore_case;  // Windows
  } cases[] = {
      {"qvsig_12.txt", true, true},
      {"qvsig_.txt", true, true},
      {"QVSIG_12.TXT", false, true},
      {"Qvsig_12.Txt", false, true},
      {"qvsig_12.txt.tmp", false, false},
      {"qvsig.txt", false, false},
      {"qvsi", false, false},
      {"xqvsig_12.txt", false, false},
      {"qvsig_\xC3\xA9.txt", true, true},
  };
  for (const auto& c : cases) {
    // Each name runs through both modes: names differing only in letter case pass with folding and
    // fail without, while a trailing .tmp or a missing underscore fails in both.
    EXPECT_EQ(file_name_matches(c.name, "qvsig_", ".txt", false), c.exact) << c.name;
    EXPECT_EQ(file_name_matches(c.name, "qvsig_", ".txt", true), c.ignore_case) << c.name;
  }
}

TEST(FileNames, NamesAreUtf8) {
  // Bytes beyond ASCII check that the trip through the native path encoding keeps them unchanged.
  const std::string name = "qvack_\xE6\x97\xA5\xE6\x9C\xAC_1.txt";
  EXPECT_EQ(file_name_utf8(utf8_to_path("/some/folder/" + name)), name);
}

}  // namespace
}  // namespace qv
