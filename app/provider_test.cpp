/*
 * Tests the Provider conversions to and from JSON. One test fixes the exact member order and the
 * defaults of the written form, and checks that this form reads back equal. A table feeds
 * hand-edited values of odd types to provider_from_json and compares each with a default Provider
 * that differs in one field. A last test checks that a file without "enabled" reads as enabled.
 */
#include "app/provider.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Provider, FileFormHasExactlyTheMembersInOrder) {
  Provider p;
  p.id = "a1b2c3d4";
  p.name = "Gold VIP";
  p.chat_id = -1001234567890;
  // The dump shows the defaults a fresh Provider has besides the three fields set: symbol XAUUSD,
  // lots 0.04, price offset 0.0, max_sl_pct 3.0 and enabled true.
  EXPECT_EQ(to_json(p).dump(),
            R"({"id":"a1b2c3d4","name":"Gold VIP","chat_ref":"","chat_id":-1001234567890,)"
            R"("chat_title":"","sender_filter":"","default_symbol":"XAUUSD","lots":0.04,)"
            R"("price_offset":0.0,"max_sl_pct":3.0,"require_words":"","ignore_words":"",)"
            R"("skip_optional_tp":false,"enabled":true})");
  EXPECT_EQ(provider_from_json(to_json(p)), p);
}

struct FieldCase {
  const char* json;
  Provider expected;
};

// Builds the expected value of a case as a default Provider with one change applied, so each row
// states only the field it expects to differ.
Provider with(void (*change)(Provider&)) {
  Provider p;
  change(p);
  return p;
}

TEST(Provider, ReadsHandEditedValuesLeniently) {
  // Values that cannot be read leave the default: "a lot", "nan", "inf", a chat id beyond the
  // signed 64-bit range or given as a name, null, and a document that is not an object. Number
  // text may carry spaces, and an empty text gives 0.
  const FieldCase cases[] = {
      {R"({})", Provider{}},
      {R"({"name": "X"})", with([](Provider& p) { p.name = "X"; })},
      {R"({"enabled": false})", with([](Provider& p) { p.enabled = false; })},
      {R"({"enabled": 0})", with([](Provider& p) { p.enabled = false; })},
      {R"({"skip_optional_tp": 1})", with([](Provider& p) { p.skip_optional_tp = true; })},
      {R"({"lots": "0.05"})", with([](Provider& p) { p.lots = 0.05; })},
      {R"({"lots": " 0.1 "})", with([](Provider& p) { p.lots = 0.1; })},
      {R"({"lots": ""})", with([](Provider& p) { p.lots = 0.0; })},
      {R"({"lots": "a lot"})", Provider{}},
      {R"({"price_offset": "nan"})", Provider{}},
      {R"({"max_sl_pct": "inf"})", Provider{}},
      {R"({"price_offset": 2})", with([](Provider& p) { p.price_offset = 2.0; })},
      {R"({"chat_id": "-1001234"})", with([](Provider& p) { p.chat_id = -1001234; })},
      {R"({"chat_id": -5.0})", with([](Provider& p) { p.chat_id = -5; })},
      {R"({"chat_id": 1e30})", Provider{}},
      {R"({"chat_id": 18446744073709551615})", Provider{}},
      {R"({"chat_id": "@gold"})", Provider{}},
      {R"({"default_symbol": 5})", with([](Provider& p) { p.default_symbol = "5"; })},
      {R"({"name": null})", Provider{}},
      {R"([1, 2])", Provider{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(provider_from_json(Json::parse(c.json)), c.expected);
  }
}

TEST(Provider, WithoutEnabledCountsAsEnabled) {
  EXPECT_TRUE(provider_from_json(Json::parse(R"({"name": "Old", "chat_id": -100})")).enabled);
}

}  // namespace
}  // namespace qv
