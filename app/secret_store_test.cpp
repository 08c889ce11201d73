/*
 * Tests SecretStore through protect and reveal. On both platforms it checks a fresh nonce per
 * value, recovery by a second store over the same key, and a table of damaged or plain stored
 * texts. On POSIX only, it checks key creation with owner-only modes, refusal to replace a damaged
 * key, and failure when the key's folder cannot be made.
 */
#include "app/secret_store.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Keeps only the permission bits, and gives 0 when stat fails, so a missing file matches no
// expected mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}
#endif

TEST(SecretStore, ProtectsWithAFreshNonceAndRevealsTheValue) {
  TempDir tmp;
  SecretStore store(tmp / "cfg" / "quorvane" / "secret.key");
  const std::string a = store.protect("0123456789abcdef0123456789abcdef");
  const std::string b = store.protect("0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(a.starts_with(kSecretPrefix)) << a;
  EXPECT_EQ(a.find("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b) << "each value gets its own nonce";
  EXPECT_EQ(store.reveal(a), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(store.reveal(b), "0123456789abcdef0123456789abcdef");
  // Another store over the same key file (the next start) reads it too.
  EXPECT_EQ(SecretStore(store.key_path()).reveal(a), "0123456789abcdef0123456789abcdef");
}

#ifndef _WIN32  // the key file and owner-only modes are the POSIX protection
TEST(SecretStore, KeyIsCreatedOwnerOnlyOnFirstProtect) {
  TempDir tmp;
  const fs::path key = tmp / "cfg" / "quorvane" / "secret.key";
  SecretStore store(key);
  EXPECT_EQ(store.reveal("plain"), "plain");
  EXPECT_FALSE(fs::exists(key)) << "reading alone creates no key";
  EXPECT_EQ(store.protect(""), "") << "nothing to protect";
  EXPECT_FALSE(fs::exists(key));
  store.protect("x");
  // 32 bytes is libsodium's secretbox key size, exactly what read_key demands.
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  // No temporary key file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1);
}
#endif

TEST(SecretStore, UnrecoverableValuesReadAsEmpty) {
  TempDir tmp;
  SecretStore store(tmp / "k1");
  const std::string good = store.protect("abcdef");
  const std::string body = good.substr(kSecretPrefix.size());
  std::string flipped = good;
  // Changes one character near the end of the stored text, to B when it was A and to A otherwise,
  // so it always differs.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  };
  // Every damaged case must give "" without throwing. Only text without the prefix comes back as
  // it is.
  const Case cases[] = {
      {"plain value from an older file", "abcdef", "abcdef"},
      {"empty", "", ""},
      {"prefix only", std::string(kSecretPrefix), ""},
      {"not base64", std::string(kSecretPrefix) + "!!!!", ""},
      {"too short for nonce and tag", std::string(kSecretPrefix) + "AAAA", ""},
      {"truncated", good.substr(0, good.size() - 8), ""},
      {"one character changed", flipped, ""},
      {"intact", good, "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store.reveal(c.stored), c.expected);
  }

#ifndef _WIN32  // Windows holds one key per user
  SCOPED_TRACE("another key");
  SecretStore other(tmp / "k2");
  other.protect("forces a key");
  EXPECT_EQ(other.reveal(good), "");
  SCOPED_TRACE("key lost");
  EXPECT_EQ(SecretStore(tmp / "gone").reveal(good), "");
#endif
}

#ifndef _WIN32  // the key file and owner-only modes are the POSIX protection
TEST(SecretStore, DamagedKeyFileIsNeverReplacedSilently) {
  TempDir tmp;
  write_file(tmp / "short.key", "too short");
  SecretStore store(tmp / "short.key");
  // 80 'A' characters decode to 60 zero bytes, enough for a nonce and a tag, so reveal goes on to
  // read the short key and fails there.
  EXPECT_EQ(store.reveal(std::string(kSecretPrefix) + std::string(80, 'A')), "");
  // protect throws instead of making a new key, and the file keeps its old text.
  EXPECT_THROW(store.protect("abc"), std::system_error);
  EXPECT_EQ(read_file(tmp / "short.key"), "too short");
}
#endif

#ifndef _WIN32  // the key file and owner-only modes are the POSIX protection
TEST(SecretStore, KeyFolderThatCannotBeCreatedThrows) {
  TempDir tmp;
  // A plain file where a folder must be makes create_directories fail.
  write_file(tmp / "file", "");
  EXPECT_THROW(SecretStore(tmp / "file" / "quorvane" / "secret.key").protect("abc"),
               std::system_error);
}
#endif

}  // namespace
}  // namespace qv
