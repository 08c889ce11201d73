/*
 * Implements SecretStore on POSIX with libsodium's secretbox. protect reads the key file, creating
 * it once when it is missing, then encrypts under a fresh random nonce and stores nonce, tag and
 * ciphertext as base64 after kSecretPrefix. reveal undoes these steps but never creates a key, and
 * it turns every failure into "". Each call reads the key anew into a KeyHolder that wipes it on
 * scope exit, so no key is kept in memory between calls.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/environment.h"
#include "app/posix_fd.h"
#include "app/secret_store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
using posix::throw_errno;
using posix::UniqueFd;

// The static initialiser runs sodium_init on the first call only, and the language makes that
// thread-safe. A failed result is kept, so every later call throws too.
void ensure_sodium() {
  static const int rc = sodium_init();
  if (rc < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

enum class ReadResult { kOk, kMissing, kBad };

// Separates a missing file (kMissing, which protect may create) from every other problem (kBad),
// so a damaged or unreadable key is never replaced. O_NOFOLLOW refuses a symbolic link at the
// key's name.
ReadResult read_key(const fs::path& path, Key& key) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kBad;
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    // An interrupted read is retried. End of file before the key is full gives kBad.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::kBad;
    got += static_cast<size_t>(n);
  }
  unsigned char extra = 0;
  if (::read(fd.get(), &extra, 1) != 0) return ReadResult::kBad;  // a key file is exactly the key
  return ReadResult::kOk;
}

// Creates the key file whole or not at all: the key goes to a private temporary file that is
// then linked to its name, so a concurrent creator or a crash never leaves a short key that
// would make every value protected with it unreadable.
void create_key(const fs::path& path) {
  const fs::path folder = path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::system_error(ec, "cannot create " + folder.string());
  ::chmod(folder.c_str(), 0700);

  // mkstemp replaces XXXXXX with a unique suffix and creates the file exclusively, so two creators
  // never share a temporary file.
  std::string temp = (folder / ".secret.key.XXXXXX").string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) throw_errno(errno, "cannot create " + temp);
  // Unlinks the temporary name on every exit, success or throw. After a successful link the key
  // stays under its final name.
  struct RemoveTemp {
    const std::string& name;
    ~RemoveTemp() { ::unlink(name.c_str()); }
  } remove_temp{temp};
  ::fchmod(fd.get(), 0600);
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  posix::write_all(
      fd.get(), std::string_view(reinterpret_cast<const char*>(fresh.key.data()), fresh.key.size()),
      "cannot write " + temp);
  // The key reaches the disk before it gets its name, so a crash cannot leave the name pointing at
  // an incomplete key.
  if (::fsync(fd.get()) != 0) throw_errno(errno, "cannot flush " + temp);
  // Unlike rename, link fails rather than replacing an existing name, so a key already in place is
  // never overwritten.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    throw_errno(errno, "cannot create " + path.string());
  }
  // EEXIST: another process made the key first; its key is the one to use.
}

std::string base64(const std::vector<unsigned char>& data) {
  // The encoded length counts a terminating zero: 4 bytes need 8 characters plus the zero, 9 in
  // all.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the encoder counts its terminating zero
  return out;
}

}  // namespace

fs::path default_secret_key_path() {
  const Environment& env = system_environment();
  fs::path base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say, and ~/.config is
  // used instead.
  if (auto xdg = env.variable("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) {
    base = *xdg;
  } else {
    base = env.home_folder() / ".config";
  }
  return base / "quorvane" / "secret.key";
}

SecretStore::SecretStore(fs::path key_path) : key_path_(std::move(key_path)) {}
SecretStore::SecretStore() : SecretStore(default_secret_key_path()) {}

std::string SecretStore::protect(std::string_view plain) const {
  // An empty value needs no key, so no key file is created for it.
  if (plain.empty()) return {};
  ensure_sodium();
  KeyHolder k;
  ReadResult r = read_key(key_path_, k.key);
  if (r == ReadResult::kMissing) {
    create_key(key_path_);
    // The key is read back from the file after creating it, so when another process won the race,
    // its key is the one used.
    r = read_key(key_path_, k.key);
  }
  if (r != ReadResult::kOk) {
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "cannot read the secret key " + key_path_.string());
  }
  // Layout: 24-byte nonce, then the 16-byte tag and the ciphertext written by
  // crypto_secretbox_easy. A 6-byte value gives 24 + 16 + 6 = 46 bytes.
  std::vector<unsigned char> blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                  plain.size());
  randombytes_buf(blob.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(blob.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        blob.data(), k.key.data());
  return std::string(kSecretPrefix) + base64(blob);
}

std::string SecretStore::reveal(std::string_view stored) const noexcept {
  // Only copying the plain text can fail here, hence its own catch so that noexcept holds.
  if (!stored.starts_with(kSecretPrefix)) {
    try {
      return std::string(stored);
    } catch (...) {
      return {};
    }
  }
  try {
    ensure_sodium();
    stored.remove_prefix(kSecretPrefix.size());
    // Each 4 base64 characters decode to at most 3 bytes, so 64 characters need at most 48 bytes,
    // and the buffer gives 51.
    std::vector<unsigned char> blob(stored.size() * 3 / 4 + 3);
    size_t blob_len = 0;
    // The null ignore list means no character is skipped. The minimum length rejects text too
    // short to hold a nonce and a tag.
    if (sodium_base642bin(blob.data(), blob.size(), stored.data(), stored.size(), nullptr,
                          &blob_len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        blob_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
      return {};
    }
    KeyHolder k;
    // A missing key gives "" here instead of being created, so revealing never writes to disk.
    if (read_key(key_path_, k.key) != ReadResult::kOk) return {};
    const size_t cipher_len = blob_len - crypto_secretbox_NONCEBYTES;
    std::string plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
    // Authentication fails for changed or cut text and for another key, and the value is then "".
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   blob.data() + crypto_secretbox_NONCEBYTES, cipher_len,
                                   blob.data(), k.key.data()) != 0) {
      return {};
    }
    return plain;
  } catch (...) {
    return {};
  }
}

}  // namespace qv
