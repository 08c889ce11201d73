/*
 * Checks the CSV dialect in both directions: each row that csv_append_row writes must match the
 * expected text and read back unchanged through csv_parse, and hand-edited text must read as the
 * expected rows. Each test walks a table of cases and tags a failure with the case's text or name.
 */
#include "history/csv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(Csv, WritesQuotesOnlyWhereNeeded) {
  const struct {
    std::vector<std::string> row;
    const char* want;
  } cases[] = {
      {{"a", "b c", ""}, "a,b c,\r\n"},
      {{"Gold, VIP", "say \"hi\""}, "\"Gold, VIP\",\"say \"\"hi\"\"\"\r\n"},
      {{"two\r\nlines", "cr\r", "lf\n"}, "\"two\r\nlines\",\"cr\r\",\"lf\n\"\r\n"},
      {{""}, "\"\"\r\n"},
      {{" spaced ", "\xC3\xA9t\xC3\xA9"}, " spaced ,\xC3\xA9t\xC3\xA9\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    csv_append_row(out, c.row);
    EXPECT_EQ(out, c.want);
    // Reading the written text back must give exactly the one original row, so quoting and quote
    // doubling undo each other.
    EXPECT_EQ(csv_parse(out), Rows{c.row}) << c.want;
  }
}

// Traced example: "\"ab\"cd,e\r\n" gives "abcd" because text after a closing quote joins the
// field, and "e" stays a second field.
TEST(Csv, ReadsHandEditedText) {
  const struct {
    const char* name;
    std::string text;
    Rows want;
  } cases[] = {
      {"LF, CR and no final line end", "a,b\nc\rd,e", {{"a", "b"}, {"c"}, {"d", "e"}}},
      {"blank lines", "\r\n\r\na\r\n\n\nb\r\n", {{"a"}, {"b"}}},
      {"short and long rows",
       "a,b,c\r\n1\r\n1,2,3,4\r\n",
       {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
      {"empty fields", ",,\r\n", {{"", "", ""}}},
      {"line breaks inside quotes", "\"x\r\ny\",\"\n\"\r\n", {{"x\r\ny", "\n"}}},
      {"quote inside a plain field", "ab\"c,d\r\n", {{"ab\"c", "d"}}},
      {"text after a closing quote", "\"ab\"cd,e\r\n", {{"abcd", "e"}}},
      {"quote left open at the end", "a,\"bc\r\nd,e\r\n", {{"a", "bc\r\nd,e\r\n"}}},
      {"lone quote at the end", "a,\"", {{"a", ""}}},
      {"NUL bytes", std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_parse(c.text), c.want) << c.name;
}

}  // namespace
}  // namespace qv
