#include "parser/custom_rules.h"

#include <gtest/gtest.h>

#include "parser/custom_rules_internal.h"

namespace qv {

using namespace internal;
namespace {

TEST(CustomPhrases, MatchingNotes) {
  const CustomRules rules = custom_rules_from_json(
      {{"ignore",
        {"  ", "good morning", "GG", "wrap it up", "wrap", "caf\xC3\xA9", "\xE2\x80\x94 news"}},
       {"trigger", {" wrap it up\xC2\xA0", "close"}}});
  const struct {
    const char* text_upper;
    const char* ignore;    // "" for none
    const char* triggers;  // every phrase found, in stored order, joined by "|"
  } cases[] = {
      {"GOOD MORNING TRADERS!", "good morning", ""},
      {"EGG", "GG", ""},                                         // no word boundaries
      {"WRAP IT UP GUYS", "wrap it up", " wrap it up\xC2\xA0"},  // first in stored order wins
      {"WRAP  IT UP", "wrap", ""},  // inner white space must match exactly
      {"CAFE", "", ""},             // the phrase side is not normalised
      {"- NEWS", "", ""},
      {"CLOSE", "", "close"},
      {"CLOSE, WRAP IT UP", "wrap it up", " wrap it up\xC2\xA0|close"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(custom_ignore_hit(&rules, c.text_upper).value_or(""), c.ignore) << c.text_upper;
    std::string triggers;
    for (std::string_view phrase : custom_trigger_hits(&rules, c.text_upper)) {
      triggers += (triggers.empty() ? "" : "|") + std::string(phrase);
    }
    EXPECT_EQ(triggers, c.triggers) << c.text_upper;
  }
  EXPECT_FALSE(custom_ignore_hit(nullptr, "GOOD MORNING"));
  EXPECT_TRUE(custom_trigger_hits(nullptr, "WRAP IT UP").empty());
}

// A phrase the window would accept must be findable in at least its own message.
TEST(CustomPhrases, PhrasesThatCanNeverMatch) {
  const struct {
    const char* phrase;
    bool can_match;
  } cases[] = {
      {"wrap it up", true},
      {" GG\xC2\xA0", true},                        // trimmed like the matcher trims
      {"\xD8\xB0\xD9\x87\xD8\xA8", false},          // Arabic folds to nothing
      {"\xF0\x9F\x94\xA5 vip zone", false},         // the emoji is dropped from messages
      {"\xF0\x9D\x90\x86\xF0\x9D\x90\x86", false},  // mathematical GG folds to GG
      {"caf\xC3\xA9", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(phrase_can_match(c.phrase), c.can_match) << c.phrase;
}

TEST(CustomRulesJson, LoaderKeepsWhatCanBeUsed) {
  const CustomRules rules = custom_rules_from_json(Json::parse(R"j({
    "trigger": [42, "   ", "", " wrap it up ", null, true],
    "ignore": "not a list",
    "formats": [
      {"name": "A", "pattern": "BUY (\\d+)", "roles": ["ENTRY"], "sample": "BUY 1"},
      {"name": "no pattern"},
      {"name": "empty pattern", "pattern": ""},
      "not a record",
      {"name": "broken", "provider": "P", "symbol": "GOLD", "pattern": "(unclosed"}
    ],
    "extra": {"kept": 1}
  })j"));
  EXPECT_EQ(rules.trigger, (std::vector<std::string>{"42", " wrap it up ", "true"}));
  EXPECT_TRUE(rules.ignore.empty());
  ASSERT_EQ(rules.formats.size(), 2u);
  EXPECT_EQ(rules.formats[0].name, "A");
  EXPECT_EQ(rules.formats[0].roles, (std::vector<std::optional<NumberRole>>{NumberRole::kEntry}));
  ASSERT_TRUE(rules.formats[0].regex);
  EXPECT_TRUE(rules.formats[0].regex->found_in("BUY 42"));
  EXPECT_EQ(rules.formats[1].name, "broken");
  EXPECT_EQ(rules.formats[1].provider, "P");
  EXPECT_EQ(rules.formats[1].symbol, "GOLD");
  EXPECT_FALSE(rules.formats[1].regex);  // does not compile: never matches
  EXPECT_EQ(rules.document["extra"], Json({{"kept", 1}}));
  EXPECT_EQ(rules.document["formats"].size(), 2u);
}

TEST(CustomRulesJson, UserPatternsRunUnderLimits) {
  const CustomFormat f = custom_format_from_json({{"name", "slow"}, {"pattern", "(a+)+$"}});
  ASSERT_TRUE(f.regex);
  // Catastrophic backtracking gives up instead of stalling the parse.
  EXPECT_FALSE(f.regex->found_in(std::string(40, 'a') + "b"));
}

TEST(CustomRulesJson, DocumentsThatAreNotObjectsGiveEmptyLists) {
  for (const Json& document : {Json(), Json::array({1, 2}), Json("text"), Json::object()}) {
    const CustomRules rules = custom_rules_from_json(document);
    EXPECT_TRUE(rules.trigger.empty() && rules.ignore.empty() && rules.formats.empty())
        << document.dump();
    EXPECT_EQ(rules.document, custom_rules_defaults());
  }
}

TEST(CustomRulesJson, WrittenFormKeepsOtherKeysAndTheEditedLists) {
  CustomRules rules = custom_rules_from_json(Json::parse(R"j({"version": 2,
    "ignore": ["  ", "spam"], "formats": [
    {"name": "A", "provider": "", "symbol": "", "sample": "BUY 1", "roles": ["ENTRY"],
     "pattern": "BUY (\\d+)", "created": "2024-01-02 03:04"}, {"name": "gone"}]})j"));
  rules.trigger.push_back("wrap it up");
  rules.formats[0].symbol = "XAUUSD";
  // The defaults' members come first (the document is laid over them), other keys after.
  const Json written = custom_rules_to_json(rules);
  EXPECT_EQ(written, Json::parse(R"j({"trigger": ["wrap it up"], "ignore": ["spam"], "formats": [
    {"name": "A", "provider": "", "symbol": "XAUUSD", "sample": "BUY 1", "roles": ["ENTRY"],
     "pattern": "BUY (\\d+)", "created": "2024-01-02 03:04"}], "version": 2})j"));
  const CustomRules again = custom_rules_from_json(written);
  EXPECT_EQ(again.trigger, rules.trigger);
  EXPECT_EQ(again.ignore, rules.ignore);
  EXPECT_EQ(again.formats[0].symbol, "XAUUSD");
}

TEST(NumberRoleText, EveryRoleReadsBackAndOtherTextsAreNoRole) {
  for (NumberRole role : kNumberRoles) {
    EXPECT_EQ(number_role_from_text(to_text(role)), role) << to_text(role);
  }
  for (std::string_view text : {"entry", "Sl", "TP1", "STOP", " SL", "IGNORE ", "", "5"}) {
    EXPECT_EQ(number_role_from_text(text), std::nullopt) << '"' << text << '"';
  }
}

// A stored role the program does not know (an edited file, a later version) is no role but
// keeps its place, and the file is written back with the text it had.
TEST(CustomRulesJson, UnknownStoredRolesKeepTheirPlaceAndText) {
  const Json document = Json::parse(R"j({"trigger": [], "ignore": [], "formats": [
    {"name": "A", "roles": ["ENTRY", "entry", "STOP", "SL", "TP", "IGNORE"],
     "pattern": "(\\d+) (\\d+) (\\d+) (\\d+) (\\d+)"}]})j");
  const CustomRules rules = custom_rules_from_json(document);
  ASSERT_EQ(rules.formats.size(), 1u);
  using enum NumberRole;
  EXPECT_EQ(rules.formats[0].roles,
            (std::vector<std::optional<NumberRole>>{kEntry, std::nullopt, std::nullopt, kStopLoss,
                                                    kTakeProfit, kIgnore}));
  EXPECT_EQ(custom_rules_to_json(rules)["formats"][0]["roles"], document["formats"][0]["roles"]);

  // Values that are not text are kept as text, as the other members of a record are.
  const CustomFormat odd = custom_format_from_json(
      Json::parse(R"j({"name": "B", "roles": [5, null, "TP"], "pattern": "x"})j"));
  EXPECT_EQ(odd.roles, (std::vector<std::optional<NumberRole>>{std::nullopt, std::nullopt,
                                                               NumberRole::kTakeProfit}));
  CustomRules with_odd;
  with_odd.formats = {odd};
  EXPECT_EQ(custom_rules_to_json(with_odd)["formats"][0]["roles"],
            Json::parse(R"(["5", "", "TP"])"));
}

}  // namespace
}  // namespace qv
