/*
 * Exercises Regex and LazyRegex through their public calls: groups and offsets of a search,
 * Perl-style alternation, anchored and whole-subject matching, iteration over empty matches, both
 * compile-error paths, the backtracking limit, patterns with more groups than the inline store,
 * concurrent use and literal escaping. Each test builds its own pattern, except the LazyRegex
 * test, which uses two constant-initialised globals, one of which never compiles.
 */
#include "parser/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(Regex, SearchReturnsLeftmostMatchWithGroups) {
  Regex re(R"(\bSL\b\s*:?\s*(\d+(?:\.\d+)?)(X)?)");
  auto m = re.search("BUY GOLD\nSL: 4260.5 TP 4280");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "4260.5");
  EXPECT_FALSE(m->has(2));
  EXPECT_EQ(m->group(2), "");
  // Group 1 begins at byte 13: "BUY GOLD\n" takes 9 bytes and "SL: " 4 more.
  EXPECT_EQ(m->begin(1), 13u);
}

TEST(Regex, FirstAlternativeWinsNotTheLongest) {
  Regex re("(BUY|BUY NOW)");
  // Leftmost-longest semantics would give "BUY NOW"; under Perl order the first alternative that
  // succeeds is kept.
  EXPECT_EQ(re.search("BUY NOW")->group(1), "BUY");
}

TEST(Regex, AnchoredAndFullMatch) {
  Regex re(R"(SL\s*\d+)");
  EXPECT_TRUE(re.match_at("XX SL 5", 3));
  EXPECT_FALSE(re.match_at("XX SL 5", 2));
  Regex word("BUY|BUYNOW");
  // "BUY" succeeds first but cannot reach the end of the subject, so the engine backtracks into
  // the second alternative.
  EXPECT_TRUE(word.full_match("BUYNOW"));  // the second alternative completes the subject
  EXPECT_FALSE(word.full_match("BUYNOWX"));
}

TEST(Regex, ForEachMatchIsNonOverlappingAndHandlesEmptyMatches) {
  std::vector<std::string> seen;
  Regex(R"(\d+)").for_each_match("1 22 333", [&](const Match& m) { seen.emplace_back(m.group()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "22", "333"}));
  int empties = 0;
  Regex("x*").for_each_match("ab", [&](const Match&) { ++empties; });
  // "x*" matches empty at offsets 0, 1 and 2; after each empty match the loop steps one byte, so
  // pos goes 1, 2, 3 and stops: three calls.
  EXPECT_EQ(empties, 3);
}

TEST(Regex, BadPatternThrowsOrFailsSoftly) {
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
  std::string error;
  EXPECT_FALSE(Regex::try_compile("a{2,1}", {}, &error));
  // The error text must contain the pattern itself, not only PCRE2's message.
  EXPECT_NE(error.find("a{2,1}"), std::string::npos);
}

TEST(Regex, CatastrophicBacktrackingHitsTheLimitInsteadOfHanging) {
  // Nested quantifiers before a final '!' force exponential backtracking; the small limits stop
  // the search early.
  auto re = Regex::try_compile("(a+)+$", RegexLimits{100'000, 1'000});
  ASSERT_TRUE(re);
  std::string subject(40, 'a');
  subject += '!';
  EXPECT_EQ(re->search_status(subject, 0, 0, nullptr), SearchStatus::kLimitHit);
  // Through plain search, a limit hit is indistinguishable from a miss.
  EXPECT_FALSE(re->search(subject));
}

TEST(Regex, ManyGroupsAndBinarySubjects) {
  std::string pattern;
  // 30 groups plus group 0 exceed Match's 24 inline spans, so the spans go to the overflow vector.
  for (int i = 0; i < 30; ++i) pattern += "(.)";
  Regex re(pattern);
  std::string subject(30, 'z');
  subject[5] = '\0';
  auto m = re.search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 31u);
  EXPECT_EQ(m->group(30), "z");
  // Group 6 covers byte 5, the NUL: the subject is read by its length, not up to a terminator.
  EXPECT_EQ(m->group(6), std::string_view("\0", 1));
}

TEST(Regex, SharedBetweenThreads) {
  Regex re(R"(TP(\d))");
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // All four threads search through the same Regex object at once.
        if (re.search("X TP3 Y")->group(1) == "3") ++hits;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits, 4000);
}

TEST(RegexEscape, EscapesEverySpecialCharacter) {
  Regex re(regex_escape("a.b*(c)+[d]?\\"));
  EXPECT_TRUE(re.full_match("a.b*(c)+[d]?\\"));
  EXPECT_FALSE(re.found_in("aXb"));
}

// Built-in patterns compile on first use: a broken one throws where it is used, naming itself,
// instead of ending the program before main.
constinit const LazyRegex kReGood("RE_GOOD", [] { return std::string(R"(\bSL\s*(\d+))"); });
constinit const LazyRegex kReBroken("RE_BROKEN", [] { return std::string("(unclosed"); });

TEST(LazyRegex, CompilesOnFirstUseAndNamesABrokenPattern) {
  EXPECT_EQ(kReGood.search("BUY SL 4260")->group(1), "4260");
  EXPECT_EQ(&kReGood.get(), &kReGood.get());
  try {
    kReBroken.found_in("x");
    ADD_FAILURE() << "a broken pattern must throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("RE_BROKEN: ")) << e.what();
  }
  // The failure persists: a later use throws as well.
  EXPECT_THROW(kReBroken.get(), std::invalid_argument);  // and again on the next use
}

}  // namespace
}  // namespace qv
