/*
 * Checks the rules store against real files in a temporary folder. The tests cover loading from a
 * missing or damaged file, saving and publishing the whole set, a save that fails, and readers
 * racing a writer that keeps replacing the set.
 */
#include "telegram/custom_rules_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/json_store.h"
#include "app/testing/temp_dir.h"

namespace qv {
namespace {

bool empty_lists(const CustomRules& rules) {
  return rules.trigger.empty() && rules.ignore.empty() && rules.formats.empty();
}

TEST(CustomRulesStore, MissingOrDamagedFileGivesEmptyRulesAndStaysAsItIs) {
  // Empty text means no file is written. The other three texts are broken JSON, an array and null,
  // and each must fall back to the defaults.
  for (const char* text : {"", "{broken", "[1, 2]", "null"}) {
    TempDir dir;
    const auto path = dir / "custom_rules.json";
    if (*text) write_file(path, text);
    CustomRulesStore store(path);
    ASSERT_NE(store.current(), nullptr) << text;
    EXPECT_TRUE(empty_lists(*store.current())) << text;
    EXPECT_EQ(store.current()->document, custom_rules_defaults()) << text;
    // The file exists only when the loop wrote it, and its text must be unchanged, so loading
    // alone never rewrites it.
    EXPECT_EQ(std::filesystem::exists(path), *text != 0) << text;
    if (*text) {
      EXPECT_EQ(read_file(path), text);
    }
  }
}

TEST(CustomRulesStore, ReplaceSavesTheWholeSetAndPublishesIt) {
  TempDir dir;
  const auto path = dir / "custom_rules.json";
  // The extra "version" key must survive the save, as the expected JSON below shows.
  write_file(path, R"({"version": 2, "ignore": ["spam"]})");
  CustomRulesStore store(path);
  const auto before = store.current();
  CustomRules edited = *before;
  edited.trigger.push_back("wrap it up");
  store.replace(edited);

  // Parsed JSON is compared, so key order and spacing in the file do not matter.
  EXPECT_EQ(load_json(path, Json::object()),
            Json::parse(R"({"trigger": ["wrap it up"], "ignore": ["spam"], "formats": [],
                            "version": 2})"));
  EXPECT_EQ(store.current()->trigger, std::vector<std::string>{"wrap it up"});
  EXPECT_TRUE(before->trigger.empty());  // a snapshot already taken does not change
  // A fresh store on the same path reads back what replace wrote.
  EXPECT_EQ(CustomRulesStore(path).current()->trigger, edited.trigger);
}

TEST(CustomRulesStore, FirstSaveWithoutAFileHoldsTheThreeLists) {
  TempDir dir;
  CustomRulesStore store(dir / "custom_rules.json");
  CustomRules rules = *store.current();
  rules.ignore.push_back("good morning");
  store.replace(rules);
  // Without a file, the saved object holds only the three lists and no other keys.
  EXPECT_EQ(load_json(dir / "custom_rules.json", Json::object()),
            Json::parse(R"({"trigger": [], "ignore": ["good morning"], "formats": []})"));
}

TEST(CustomRulesStore, FailedSavePublishesNothing) {
  TempDir dir;
  // The folder of the rules file is gone, so the temporary file cannot be created.
  CustomRulesStore store(dir / "missing" / "custom_rules.json");
  CustomRules rules = *store.current();
  rules.ignore.push_back("good morning");
  // The save throws before anything is published, so current() still holds the empty ignore list.
  EXPECT_ANY_THROW(store.replace(rules));
  EXPECT_TRUE(store.current()->ignore.empty());
}

TEST(CustomRulesStore, ReadersSeeWholeSnapshots) {
  TempDir dir;
  CustomRulesStore store(dir / "custom_rules.json");
  // Set a has two entries ending in "b" and set b has one, so a reader sees 0 (the initial set), 1
  // or 2 entries, and a two-entry snapshot must be whole.
  const CustomRules a = custom_rules_from_json({{"ignore", {"a", "b"}}});
  const CustomRules b = custom_rules_from_json({{"ignore", {"c"}}});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Odd i writes a and even i writes b. The last pass is i = 49, which is odd, so a is published
    // last.
    for (int i = 0; i < 50; ++i) store.replace(i % 2 ? a : b);
    stop = true;
  });
  while (!stop) {
    const auto snapshot = store.current();
    const size_t n = snapshot->ignore.size();
    ASSERT_TRUE(n == 0 || n == 1 || n == 2);
    if (n == 2) {
      ASSERT_EQ(snapshot->ignore[1], "b");
    }
  }
  writer.join();
  EXPECT_EQ(store.current()->ignore, a.ignore);  // the last replace wins
}

}  // namespace
}  // namespace qv
