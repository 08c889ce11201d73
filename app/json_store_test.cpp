/*
 * Checks load_json and save_json against real files, each case in a fresh temporary folder. A
 * table of file texts, each paired with the compact dump the merge must give, covers damaged files
 * and how files are laid over the defaults. Each load case also re-reads the file to confirm
 * loading leaves it untouched. Further cases cover nesting depth, a folder standing at the path,
 * the exact written text, owner-only mode and writes that fail. Expected dumps list the defaults
 * first, then new members in file order.
 */
#include "app/json_store.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Four members whose defaults are two empty strings, a number and an empty array, so each load
// case shows which of them the file replaced and which kept its default.
const Json kDefaults = Json::parse(R"({"api_id": "", "phone": "", "max_age_sec": 300,
                                      "providers": []})");

struct LoadCase {
  const char* what;
  const char* file;  // nullptr: no file at all
  const char* expected;
};

// The first seven cases expect the defaults' dump unchanged; only the last five lay a file over
// them. For example, {"phone": "+1"} replaces just the second member and keeps the order api_id,
// phone, max_age_sec, providers.
const LoadCase kLoadCases[] = {
    {"missing file", nullptr, R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"zero bytes", "", R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"syntax error", R"({"phone": "+1",)",
     R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"top level is a list", R"([{"phone": "+1"}])",
     R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"top level is text", R"("phone")",
     R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"top level is null", "null", R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"invalid UTF-8 in a string", "{\"phone\": \"+1\xff\"}",
     R"({"api_id":"","phone":"","max_age_sec":300,"providers":[]})"},
    {"one member replaces its default", R"({"phone": "+1"})",
     R"({"api_id":"","phone":"+1","max_age_sec":300,"providers":[]})"},
    {"unknown members are added in file order", R"({"zeta": 1, "phone": "+1", "alpha": [2]})",
     R"({"api_id":"","phone":"+1","max_age_sec":300,"providers":[],"zeta":1,"alpha":[2]})"},
    {"nested values are taken whole, not merged", R"({"providers": [{"name": "A"}]})",
     R"({"api_id":"","phone":"","max_age_sec":300,"providers":[{"name":"A"}]})"},
    {"a value of another type replaces the default as it is", R"({"max_age_sec": "60"})",
     R"({"api_id":"","phone":"","max_age_sec":"60","providers":[]})"},
    {"the last of repeated members wins", R"({"phone": "+1", "phone": "+2"})",
     R"({"api_id":"","phone":"+2","max_age_sec":300,"providers":[]})"},
};

TEST(LoadJson, MergesTheFileOverTheDefaults) {
  for (const auto& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    // A TempDir inside the loop gives each case its own folder, so no case sees another case's
    // file.
    TempDir tmp;
    const fs::path path = tmp / "config.json";
    if (c.file != nullptr) write_file(path, c.file);
    EXPECT_EQ(load_json(path, kDefaults).dump(), c.expected);
    // Only cases that wrote a file can compare it afterwards; the missing-file case has nothing to
    // compare.
    if (c.file != nullptr) {
      EXPECT_EQ(read_file(path), c.file) << "the file is left as it is";
    }
  }
}

// A value nested thousands deep used to be read whole and then copied recursively, which
// overflowed the stack at every start.
TEST(LoadJson, NestingBeyondTheLimitGivesDefaults) {
  // For depth 3 this gives {"phone": "+1", "x": [[]]}: the outer object plus two arrays, matching
  // the rule that the top-level object alone is depth 1.
  const auto nested = [](int depth) {  // {"x": [[...]]}: depth counts the outer object
    return R"({"phone": "+1", "x": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  // The exact limit must still be read and one level more must not; 200000 levels checks that a
  // very deep file is refused as well.
  const struct {
    int depth;
    bool read;
  } cases[] = {{kJsonMaxDepth, true}, {kJsonMaxDepth + 1, false}, {200000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    TempDir tmp;
    const fs::path path = tmp / "config.json";
    const std::string text = nested(c.depth);
    write_file(path, text);
    // phone is "+1" only when the file was read; a refused file leaves the default "".
    EXPECT_EQ(load_json(path, kDefaults)["phone"], c.read ? "+1" : "");
    EXPECT_EQ(read_file(path), text) << "the file is left as it is";
  }
}

// A directory at the path exists but cannot be read as a file, so it gives the defaults like any
// unreadable file.
TEST(LoadJson, AFolderInPlaceOfTheFileGivesDefaults) {
  TempDir tmp;
  fs::create_directory(tmp / "config.json");
  EXPECT_EQ(load_json(tmp / "config.json", kDefaults), kDefaults);
}

TEST(SaveJson, WritesTwoSpaceIndentAndNonAsciiAsItself) {
  TempDir tmp;
  Json data = Json::object();
  data["name"] = "قناة الذهب";  // an Arabic provider name
  data["list"] = Json::array({1, 2.5});
  data["empty"] = Json::array();
  save_json(tmp / "x.json", data);
  EXPECT_EQ(read_file(tmp / "x.json"),
            "{\n  \"name\": \"قناة الذهب\",\n  \"list\": [\n    1,\n    2.5\n  ],\n"
            "  \"empty\": []\n}");
  // Reading the file back with empty defaults gives the same value, so the write round-trips; no
  // .tmp file remains after the rename.
  EXPECT_EQ(load_json(tmp / "x.json", Json::object()), data);
  EXPECT_FALSE(fs::exists(tmp / "x.json.tmp"));
}

#ifndef _WIN32  // the key file and owner-only modes are the POSIX protection
TEST(SaveJson, ReplacesTheFileOwnerOnly) {
  TempDir tmp;
  const fs::path path = tmp / "config.json";
  // The old file starts as 0644, so the check below shows the mode comes from the new file and not
  // from the one it replaces.
  write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  save_json(path, Json{{"a", 1}});
  EXPECT_EQ(read_file(path), "{\n  \"a\": 1\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

TEST(SaveJson, FailedWriteThrowsAndLeavesTheOldFileIntact) {
  TempDir tmp;
  const fs::path path = tmp / "config.json";
  write_file(path, R"({"phone": "+1"})");
  // The temporary file cannot be created where a folder of that name stands.
  fs::create_directory(tmp / "config.json.tmp");
  // save_json has to fail before its rename, so the old text survives byte for byte.
  EXPECT_THROW(save_json(path, Json{{"phone", "+2"}}), std::system_error);
  EXPECT_EQ(read_file(path), R"({"phone": "+1"})");
}

TEST(SaveJson, MissingFolderThrows) {
  TempDir tmp;
  // The parent folder "no" does not exist, so the temporary file cannot be created.
  EXPECT_THROW(save_json(tmp / "no" / "config.json", Json::object()), std::system_error);
}

TEST(SaveJson, BrokenUtf8IsReplacedRatherThanLosingTheFile) {
  TempDir tmp;
  save_json(tmp / "x.json", Json{{"name", "ok\xff"}});
  // The invalid byte 0xFF comes back as EF BF BD, the UTF-8 form of U+FFFD, so the file stays
  // valid JSON and loads.
  EXPECT_EQ(load_json(tmp / "x.json", Json::object())["name"], "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qv
