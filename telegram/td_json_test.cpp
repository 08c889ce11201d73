// Proves the TDLib JSON library the build links against is loadable and is the version the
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

namespace {

nlohmann::json execute(const char* request) {
  const char* answer = td_execute(request);
  if (answer == nullptr) return nullptr;
  return nlohmann::json::parse(answer);
}

TEST(TdJson, ReportsVersion_1_8_67) {
  // Keep the library's own log off the test output.
  execute(R"({"@type":"setLogVerbosityLevel","new_verbosity_level":0})");
  nlohmann::json answer = execute(R"({"@type":"getOption","name":"version"})");
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  EXPECT_EQ(answer.value("@type", ""), "optionValueString") << answer.dump();
  EXPECT_EQ(answer.value("value", ""), "1.8.67") << answer.dump();
}

}  // namespace
