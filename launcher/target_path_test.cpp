/*
 * Checks that expand_target_template replaces brace-delimited placeholders in a native template
 * with values taken from an ExpandSource, and that random_token yields short URL-safe tokens.
 * Machine builds that source from fixed folders, a fixed process id, clock and seed, and routes
 * environment reads and writes into a map the test can fill, inspect and copy. The tests cover
 * each placeholder, malformed templates, a parent id taken from the environment, the values a
 * first expansion stores for a later process to reuse, and the 4096-unit length limit.
 */
#include "launcher/target_path.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::onefile {
namespace {

// A machine with fixed folders, a fixed clock and seed, and an environment the test sees.
struct Machine {
  // Stands in for the process environment: get_env and set_env read and write this map, so a test
  // can set values beforehand and read what an expansion stored.
  std::map<std::string, NativeString> env;
  int clock_reads = 0;
  ExpandSource source;

  Machine() {
    source.temp = native("/tmp");
    source.program = native("/opt/q/Quorvane.EXE");
    source.home = native("/home/u");
    source.cache_dir = native("/home/u/.cache");
    source.own_pid = 4242;
    source.separator = '/';
    // The callbacks capture this, so they act on the Machine that built them; a copy of a Machine
    // would still reach the original's map and counter.
    source.get_env = [this](const char* name) -> std::optional<NativeString> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    source.set_env = [this](const char* name, const NativeString& v) { env[name] = v; };
    source.now = [this] {
      ++clock_reads;
      return ExpandTime{133000000000000000ull, 7};
    };
    source.seed = [] { return std::uint64_t{99}; };
  }

  // Returns the expansion as UTF-8, or nullopt when expansion fails, so the expectations compare
  // plain strings.
  std::optional<std::string> expand(const std::string& tmpl) {
    auto out = expand_target_template(native(tmpl), source);
    if (!out) return std::nullopt;
    return native_to_utf8(*out);
  }
};

TEST(TargetPath, EachPlaceholder) {
  // The seed callback returns 99, so {RANDOM} must expand to this token.
  const std::string token = random_token(99);
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"{TEMP}/x", "/tmp/x"},
      {"{temp}/x", "/tmp/x"},  // names are compared without regard to case
      {"{PROGRAM}", "/opt/q/Quorvane.EXE"},
      {"{PROGRAM_BASE}", "/opt/q/Quorvane"},
      {"{Program_Dir}", "/opt/q"},
      {"{PID}", "4242"},
      {"{HOME}|{CACHE_DIR}", "/home/u|/home/u/.cache"},
      {"{COMPANY} {PRODUCT}", "Quorvane Quorvane"},
      {"{VERSION}/{FILE_VERSION}/{PRODUCT_VERSION}", "3.0.0.0/3.0.0.0/3.0.0.0"},
      {"{TIME_US}", "000007"},
      {"{TIME}", "133000000000000000"},
      {"a}b", "a}b"},  // a lone closing brace is plain text
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    Machine m;
    EXPECT_EQ(m.expand(c.tmpl), std::optional<std::string>(c.want));
  }
  // {RANDOM} is checked outside the table because its expected text is computed from the seed
  // rather than written as a literal.
  Machine m;
  EXPECT_EQ(m.expand("{RANDOM}"), token);
}

TEST(TargetPath, FailingTemplates) {
  // An unknown name, an unclosed brace and an empty name each fail, and the last case shows that
  // one bad placeholder fails the whole template even after valid ones.
  const char* cases[] = {"{NOPE}", "{TEMP", "x{}", "{TEMP}{PID}{RANDOM}{unknown}"};
  for (const char* tmpl : cases) {
    SCOPED_TRACE(tmpl);
    Machine m;
    EXPECT_EQ(m.expand(tmpl), std::nullopt);
  }
}

// When ZORVEK_ONEFILE_PARENT is set, {PID} takes it in place of own_pid; anything but a non-empty
// run of digits fails the expansion.
TEST(TargetPath, ParentIdFromTheEnvironmentMustBeDigits) {
  Machine m;
  m.env["ZORVEK_ONEFILE_PARENT"] = native("1234");
  EXPECT_EQ(m.expand("{PID}"), "1234");
  m.env["ZORVEK_ONEFILE_PARENT"] = native("12a");
  EXPECT_EQ(m.expand("{PID}"), std::nullopt);
  m.env["ZORVEK_ONEFILE_PARENT"] = native("");
  EXPECT_EQ(m.expand("{PID}"), std::nullopt);
}

TEST(TargetPath, FirstExpansionIsStoredAndReusedByTheNext) {
  Machine parent;
  parent.env["ZORVEK_ONEFILE_PARENT"] = native("77");
  const auto first = parent.expand("{TEMP}/onefile_{PID}_{TIME_US}_{RANDOM}_{TIME}");
  ASSERT_TRUE(first);
  // The first expansion stores the microseconds, the random token and the start time under these
  // variables.
  EXPECT_EQ(native_to_utf8(parent.env["ZORVEK_ONEFILE_TIME_US"]), "000007");
  EXPECT_EQ(native_to_utf8(parent.env["ZORVEK_ONEFILE_RANDOM"]), random_token(99));
  EXPECT_EQ(native_to_utf8(parent.env["ZORVEK_ONEFILE_START"]), "133000000000000000");

  // The child inherits the environment but has its own clock, seed and process id.
  Machine child;
  // The child gets the parent's stored variables, but its pid, clock and seed all differ, so an
  // equal result shows that every placeholder came from the inherited environment.
  child.env = parent.env;
  child.source.own_pid = 1;
  child.source.now = [] { return ExpandTime{5, 5}; };
  child.source.seed = [] { return std::uint64_t{1}; };
  EXPECT_EQ(child.expand("{TEMP}/onefile_{PID}_{TIME_US}_{RANDOM}_{TIME}"), first);
}

TEST(TargetPath, RandomTokensAreUrlSafeAndDiffer) {
  const std::string a = random_token(1), b = random_token(2);
  EXPECT_EQ(a.size(), 11u);
  EXPECT_NE(a, b);
  for (char c : a + b)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
}

TEST(TargetPath, LongestResultIs4096Units) {
  Machine m;
  // 4094 characters plus "/y" make exactly 4096 units and are accepted; "/yz" makes 4097 and
  // fails.
  m.source.temp = native(std::string(4096 - 2, 'x'));
  EXPECT_TRUE(m.expand("{TEMP}/y"));
  EXPECT_EQ(m.expand("{TEMP}/yz"), std::nullopt);
  // Counted in UTF-16 units, not bytes: "\xC3\xA9" is one unit.
  m.source.temp = native(std::string(4094, 'x')) + utf8_to_native("\xC3\xA9");
  EXPECT_TRUE(m.expand("{TEMP}/"));
}

}  // namespace
}  // namespace qv::onefile
