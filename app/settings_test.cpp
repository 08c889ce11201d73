/*
 * Tests the settings file end to end through a fixture that points the paths, the defaults and a
 * SecretStore at a temporary folder. The tests cover moving a damaged file aside at start, the
 * exact form of the defaults, damaged and partial files, and lenient reading of known members.
 * They also cover unknown members kept in order, non-ASCII text, the protected API hash and its
 * loss, owner-only modes, a failed save, and a save whose key cannot be created.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

Provider named(const char* name) {
  Provider p;
  p.name = name;
  return p;
}

// Members are initialised in declaration order: tmp, then paths from it, then defaults from paths.
// Reordering the fields would break this chain.
struct SettingsFixture : ::testing::Test {
  TempDir tmp;
  AppPaths paths = [this] {
    AppPaths p;
    p.app_dir = tmp.path();
    p.config_path = tmp / "config.json";
    p.default_common_dir = tmp / "MetaQuotes" / "Terminal" / "Common" / "Files";
    return p;
  }();
  Settings defaults = default_config(paths);
  // The key lives under the temporary folder, so the tests never touch the user's real key.
  SecretStore secrets{tmp / "keys" / "secret.key"};

  Settings load() { return load_settings(paths.config_path, defaults, secrets); }
  Settings load_text(const std::string& text) {
    write_file(paths.config_path, text);
    return load();
  }
  void save(const Settings& s) { save_settings(paths.config_path, s, secrets); }
  Json file_json() { return Json::parse(read_file(paths.config_path)); }
};

// A damaged file is moved aside before anything can save over it; a missing or good one stays.
TEST_F(SettingsFixture, OpeningKeepsADamagedFileAside) {
  // The missing comma makes the file unparsable, so it counts as damaged, not missing.
  const std::string broken = "{\"phone\": \"+1\" \"providers\": []}";  // one missing comma
  write_file(paths.config_path, broken);
  SettingsFile first = open_settings(paths.config_path, defaults, secrets, "20261216-201500");
  EXPECT_TRUE(first.damaged);
  EXPECT_EQ(first.settings, defaults);
  EXPECT_EQ(first.kept_as, tmp / "config.json.unreadable-20261216-201500");
  EXPECT_EQ(read_file(first.kept_as), broken);
  // The damaged file was moved, not copied, so the next save cannot overwrite it.
  EXPECT_FALSE(fs::exists(paths.config_path));

  // A second damaged file in the same second gets its own name.
  write_file(paths.config_path, "[]");
  // The stamp is the same as before, so the new name gets "-2" and the first kept file stays
  // untouched.
  SettingsFile second = open_settings(paths.config_path, defaults, secrets, "20261216-201500");
  EXPECT_EQ(second.kept_as, tmp / "config.json.unreadable-20261216-201500-2");
  EXPECT_EQ(read_file(first.kept_as), broken);

  fs::remove(paths.config_path);
  // A missing file is the normal first start and is not reported as damaged.
  EXPECT_FALSE(open_settings(paths.config_path, defaults, secrets, "x").damaged);
  write_file(paths.config_path, R"({"phone": "+1"})");
  SettingsFile good = open_settings(paths.config_path, defaults, secrets, "x");
  EXPECT_FALSE(good.damaged);
  EXPECT_EQ(good.settings.phone, "+1");
  EXPECT_TRUE(fs::exists(paths.config_path));
}

TEST_F(SettingsFixture, DefaultsAreTheDocumentedOnes) {
  // Pins the defaults: empty texts, an age limit of 300 seconds, auto start off and no providers,
  // with the output folder encoded the way Json encodes it.
  EXPECT_EQ(to_json(defaults).dump(),
            R"({"api_id":"","api_hash":"","phone":"","output_dir":)" +
                Json(path_to_utf8(tmp / "MetaQuotes" / "Terminal" / "Common" / "Files")).dump() +
                R"(,"max_age_sec":300,"auto_start":false,"providers":[]})");
}

TEST_F(SettingsFixture, DamagedFilesGiveTheDefaults) {
  // Each text is damaged in its own way: empty, cut short, an array, a number, a string, invalid
  // UTF-8 inside a value, and leading bytes that are not UTF-8. Each must give the defaults.
  const char* files[] = {
      "", "{\"phone\": ", "[]", "42", "\"text\"", "{\"phone\": \"\xc3\x28\"}", "\xff\xfe{}"};
  for (const char* text : files) {
    SCOPED_TRACE(text);
    EXPECT_EQ(load_text(text), defaults);
  }
  fs::remove(paths.config_path);
  EXPECT_EQ(load(), defaults);
}

TEST_F(SettingsFixture, OnlyPhoneKeepsEveryOtherDefault) {
  Settings want = defaults;
  want.phone = "+1";
  EXPECT_EQ(load_text(R"({"phone": "+1"})"), want);
}

TEST_F(SettingsFixture, KnownMembersOfUnexpectedTypes) {
  struct Case {
    const char* file;
    void (*change)(Settings&);
  };
  // Each case changes the defaults only where lenient reading takes the value: a number as the API
  // id text, a number in text and 90.7 cut to 90 for the age, and 1 as true. "soon", null and a
  // providers object keep the defaults.
  const Case cases[] = {
      {R"({"api_id": 1234567})", [](Settings& s) { s.api_id = "1234567"; }},
      {R"({"max_age_sec": "60"})", [](Settings& s) { s.max_age_sec = 60; }},
      {R"({"max_age_sec": 90.7})", [](Settings& s) { s.max_age_sec = 90; }},
      {R"({"max_age_sec": "soon"})", [](Settings&) {}},
      {R"({"auto_start": 1})", [](Settings& s) { s.auto_start = true; }},
      {R"({"output_dir": null})", [](Settings&) {}},
      {R"({"providers": {"name": "A"}})", [](Settings&) {}},
      {R"({"providers": [7, {"name": "A"}, "x"]})",
       [](Settings& s) { s.providers = {named("A")}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Settings want = defaults;
    c.change(want);
    EXPECT_EQ(load_text(c.file), want);
  }
}

TEST_F(SettingsFixture, UnknownMembersAreKeptInOrderAndWrittenBack) {
  // The file order zeta, theme, alpha must survive, and alpha's null is kept as a member, not
  // dropped.
  Settings s =
      load_text(R"({"zeta": {"nested": [1, 2]}, "phone": "+44", "theme": "dark", "alpha": null})");
  EXPECT_EQ(s.phone, "+44");
  s.auto_start = true;
  save(s);
  Json j = file_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // Known members come first in their fixed order, then the unknown ones as they appeared in the
  // file.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"api_id", "api_hash", "phone", "output_dir", "max_age_sec",
                                      "auto_start", "providers", "zeta", "theme", "alpha"}));
  EXPECT_EQ(j["zeta"], Json::parse(R"({"nested": [1, 2]})"));
  EXPECT_EQ(j["theme"], "dark");
  EXPECT_TRUE(j["alpha"].is_null());
  // Loading the written file gives back the same Settings, unknown members included.
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFixture, NonAsciiProvidersAndOutputFolderRoundTripAsWritten) {
  Settings s = defaults;
  Provider p;
  p.id = "1a2b3c4d";
  p.name = "إشارات الذهب";
  p.chat_title = "Золото 🥇";
  p.enabled = false;
  s.providers = {p, named("Second")};
  // A Windows path with non-ASCII letters must come back unchanged after save and load.
  s.output_dir = "C:\\Users\\Jos\u00e9\\\u0424\u0430\u0439\u043b\u044b";
  save(s);
  const std::string text = read_file(paths.config_path);
  EXPECT_NE(text.find("\"name\": \"إشارات الذهب\""), std::string::npos) << text;
  // Written as themselves, not escaped (a Windows path holds "\\u" of "C:\\users" anyway).
  EXPECT_NE(text.find("\"chat_title\": \"Золото 🥇\""), std::string::npos) << text;
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFixture, ApiHashIsProtectedInTheFile) {
  Settings s = defaults;
  s.api_id = "123456";
  s.api_hash = "0123456789abcdef0123456789abcdef";
  save(s);
  const std::string stored = file_json()["api_hash"];
  EXPECT_TRUE(stored.starts_with(kSecretPrefix)) << stored;
  // The plain hash appears nowhere in the file text, not only not in api_hash.
  EXPECT_EQ(read_file(paths.config_path).find(s.api_hash), std::string::npos);
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFixture, PlainApiHashFromAnOlderFileIsRead) {
  Settings s = load_text(R"({"api_id": "1", "api_hash": "0123abcd"})");
  EXPECT_EQ(s.api_hash, "0123abcd");
  save(s);
  EXPECT_NE(file_json()["api_hash"], "0123abcd") << "protected at the next save";
}

#ifndef _WIN32  // Windows keeps the key with the user's profile: it cannot be lost alone
TEST_F(SettingsFixture, UndecryptableApiHashReadsEmptyAndTheRestLoads) {
  Settings s = defaults;
  s.api_id = "123456";
  s.api_hash = "0123456789abcdef";
  s.phone = "+971500000000";
  save(s);
  fs::remove(secrets.key_path());  // the key is lost (another machine, a wiped profile)
  Settings got = load();
  // Only the hash is lost; the load still succeeds and keeps the other members.
  EXPECT_EQ(got.api_hash, "");
  EXPECT_EQ(got.api_id, "123456");
  EXPECT_EQ(got.phone, "+971500000000");
}
#endif

#ifndef _WIN32  // the key file and owner-only modes are the POSIX protection
TEST_F(SettingsFixture, FilesAreOwnerOnly) {
  Settings s = defaults;
  s.api_hash = "abc";
  save(s);
  struct stat st {};
  ASSERT_EQ(::stat(paths.config_path.c_str(), &st), 0);
  // 0600 lets only the owner read or write the settings file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

TEST_F(SettingsFixture, FailedSaveKeepsTheOldFile) {
  Settings s = defaults;
  s.phone = "+1";
  save(s);
  const std::string before = read_file(paths.config_path);
  // A folder named like the file's temporary copy makes the save throw; the old file must stay
  // byte for byte.
  fs::create_directory(tmp / "config.json.tmp");
  s.phone = "+2";
  EXPECT_THROW(save(s), std::system_error);
  EXPECT_EQ(read_file(paths.config_path), before);
}

#ifndef _WIN32  // Windows protects the hash with the user's data protection, without a key file
// A key file that cannot be created (home folder not writable) used to fail the whole save,
// losing every other change although the data folder was writable.
TEST_F(SettingsFixture, KeyFileThatCannotBeCreatedKeepsTheOtherSettings) {
  // A plain file where the key's folder should be makes key creation fail, while the settings
  // folder stays writable.
  write_file(tmp / "home", "a file where the key's folder should be");
  const SecretStore no_key(tmp / "home" / ".config" / "quorvane" / "secret.key");
  Settings s = defaults;
  s.api_id = "123456";
  s.api_hash = "0123456789abcdef";
  s.phone = "+971500000000";
  try {
    save_settings(paths.config_path, s, no_key);
    // Reaching this line means save_settings returned without reporting the lost hash.
    ADD_FAILURE() << "the lost API hash must be reported";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(path_to_utf8(no_key.key_path())), std::string::npos)
        << e.what();
  }
  const Json saved = file_json();
  EXPECT_EQ(saved["api_id"], "123456");
  EXPECT_EQ(saved["phone"], "+971500000000");
  // When the hash cannot be protected it is stored as "", never in plain text.
  EXPECT_EQ(saved["api_hash"], "");
  EXPECT_EQ(read_file(paths.config_path).find(s.api_hash), std::string::npos);
}
#endif

}  // namespace
}  // namespace qv
