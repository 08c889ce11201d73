/*
 * Checks quote_argument against a table of expected results. It also checks that
 * join_command_line's output splits back into the same arguments, both through split_windows, a
 * local copy of the Windows splitting rules, and on Windows through CommandLineToArgvW. A last
 * test checks the length limit at its edge.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include "launcher/text.h"

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>
#endif

namespace qv::onefile {
namespace {

// The Windows splitter's rules for the arguments after the program name: 2n backslashes and
// a quote give n backslashes and toggle quoting, 2n+1 give n and a literal quote, other
// backslashes are plain.
std::vector<std::wstring> split_windows(const std::wstring& line) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    // Blanks at the end produce no argument; an empty argument comes only from a pair of quotes.
    if (i == line.size()) break;
    std::wstring arg;
    bool quoted = false;
    // A space or tab ends the argument only outside quotes.
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        // For example, three backslashes and a quote give one backslash and a literal quote, while
        // two backslashes and a quote give one backslash and toggle quoting.
        arg.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          arg.push_back(L'"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, L'\\');
        // If the backslashes stopped at a blank outside quotes, or at the end of the line, nothing
        // more is taken here, and the outer loop ends the argument.
        if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')))
          arg.push_back(line[i++]);
      }
    }
    // An argument is pushed even when it is empty: "" toggles quoting on and then off and adds
    // nothing.
    args.push_back(arg);
  }
  return args;
}

TEST(CommandLine, QuotingTable) {
  struct Case {
    const wchar_t* arg;
    const wchar_t* written;
  } cases[] = {
      {L"plain", L"plain"},
      {L"C:\\dir\\", L"C:\\dir\\"},  // no space: written unchanged, backslashes and all
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"line\nfeed", L"\"line\nfeed\""},
      {L"vt\vx", L"\"vt\vx\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"\"", L"\"\\\"\""},
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"", L"\"\""},
  };
  // The traced argument is the UTF-8 form of the input, so a failing row can be identified.
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.arg));
    EXPECT_EQ(quote_argument(c.arg), c.written);
  }
}

TEST(CommandLine, EveryArgumentComesBackUnchanged) {
  const std::vector<std::wstring> args = {L"C:\\Program Files\\Quorvane.exe",
                                          L"--selftest",
                                          L"",
                                          L"two words",
                                          L"\"quoted\"",
                                          L"trailing\\",
                                          L"C:\\spaced dir\\",
                                          L"C:\\spaced dir\\\\",
                                          L"in\"side\\\"x",
                                          L"\u00e9\u20ac",
                                          L"\\\\server\\share"};
  const auto line = join_command_line(args);
  ASSERT_TRUE(line);
  // The arguments cover an empty one, embedded and surrounding quotes, trailing backslashes with
  // and without spaces, non-ASCII text and a leading double backslash.
  EXPECT_EQ(split_windows(*line), args);
#ifdef _WIN32
  int n = 0;
  LPWSTR* got = ::CommandLineToArgvW(line->c_str(), &n);
  ASSERT_NE(got, nullptr);
  // The strings are copied out before LocalFree releases the array.
  std::vector<std::wstring> system(got, got + n);
  ::LocalFree(got);
  EXPECT_EQ(system, args);
#endif
}

TEST(CommandLine, LineLongerThanTheLimitIsRefused) {
  // Exactly kMaxCommandLine units are accepted, since only a longer line is refused; the second
  // line is kMaxCommandLine-1 + 1 space + 1 = kMaxCommandLine+1 units.
  EXPECT_TRUE(join_command_line({std::wstring(kMaxCommandLine, L'x')}));
  EXPECT_FALSE(join_command_line({std::wstring(kMaxCommandLine - 1, L'x'), L"y"}));
}

}  // namespace
}  // namespace qv::onefile
