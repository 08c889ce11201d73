// Proves the TDLib JSON library the build uses is loadable and is the version the
// client code is written for. The four C entry points are declared here by their documented
// signatures, so nothing of the library's own headers is needed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern "C" {
int td_create_client_id();
void td_send(int client_id, const char* request);
const char* td_receive(double timeout);
const char* td_execute(const char* request);
}

// TDLib's JSON layer leaks a few bytes per td_execute call (an error status it never frees).
// That is the library's own, so the leak checker of sanitizer builds is told to ignore leaks
// whose allocation comes from inside it. One definition per test binary: this is it for
// qv_telegram_tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtdjson\n"; }

namespace {

nlohmann::json execute(const char* request) {
  const char* answer = td_execute(request);
  if (answer == nullptr) return nullptr;
  return nlohmann::json::parse(answer);
}

// QV_TDJSON_VERSION: the version the build ships (1.8.67 on Linux, 1.8.29 on Windows).
TEST(TdJson, ReportsTheVersionTheBuildShips) {
  // Keep the library's own log off the test output.
  execute(R"({"@type":"setLogVerbosityLevel","new_verbosity_level":0})");
  nlohmann::json answer = execute(R"({"@type":"getOption","name":"version"})");
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  EXPECT_EQ(answer.value("@type", ""), "optionValueString") << answer.dump();
  EXPECT_EQ(answer.value("value", ""), QV_TDJSON_VERSION) << answer.dump();
}

}  // namespace
