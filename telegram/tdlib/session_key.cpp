/*
 * Supplies the key TDLib encrypts its session database with, and moves aside a session folder that
 * can no longer be opened. session_key first tries to reveal the stored key file. Only when that
 * yields nothing does it make 32 random bytes, encode them as base64, wipe the raw bytes and write
 * the protected form atomically before returning the key.
 */
#include "telegram/tdlib/session_key.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>

#include "app/atomic_file.h"

namespace qv {

SessionKey session_key(const SecretStore& secrets, const std::filesystem::path& key_file) {
  {
    std::ifstream in(key_file, std::ios::binary);
    std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string key = secrets.reveal(stored);
    if (!key.empty()) return {std::move(key), false};
  }
  if (sodium_init() < 0) throw std::system_error(std::make_error_code(std::errc::io_error));
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string key(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(key.data(), key.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL: 32 bytes give 44 characters plus the NUL, so
  // cutting at the first NUL leaves exactly the 44.
  key.resize(key.find('\0'));
  sodium_memzero(bytes.data(), bytes.size());
  write_file_atomically(key_file, secrets.protect(key));
  return {std::move(key), true};
}

std::filesystem::path set_session_aside(const std::filesystem::path& db) {
  std::error_code ec;
  if (!std::filesystem::is_directory(db, ec) || std::filesystem::is_empty(db, ec)) return {};
  std::filesystem::path aside = db;
  aside += ".unreadable";
  for (int n = 2; std::filesystem::exists(aside); ++n) {
    aside = db;
    aside += ".unreadable-" + std::to_string(n);
  }
  std::filesystem::rename(db, aside);
  return aside;
}

}  // namespace qv
