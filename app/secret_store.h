// Protection of secrets kept in the settings file (the Telegram API hash): a value is stored
// as kSecretPrefix + base64 of a per-user protected blob. On Windows the blob comes from the
// system's per-user data protection; elsewhere it is libsodium's authenticated encryption
// under a random key in a file only the user can read, kept outside the data folder.
// A SecretStore is immutable after construction; its methods are safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// Marks a protected value; text without it is a plain value from an older or hand-made file.
inline constexpr std::string_view kSecretPrefix = "qvsec1:";

class SecretStore {
 public:
  // Uses the key file at `key_path` (ignored on Windows, where the system holds the key).
  explicit SecretStore(std::filesystem::path key_path);
  // The per-user default: $XDG_CONFIG_HOME/quorvane/secret.key, else
  // ~/.config/quorvane/secret.key (on Windows the path is unused).
  SecretStore();

  // The protected text for `plain`; "" stays "". Creates the key on first use.
  // Throws std::system_error when the key cannot be created or read, or protection fails.
  std::string protect(std::string_view plain) const;

  // The plain value of a stored text: text without kSecretPrefix is returned as it is; a
  // protected value that cannot be recovered (key lost or changed, text damaged) gives "".
  // Never throws for any content.
  std::string reveal(std::string_view stored) const noexcept;

  const std::filesystem::path& key_path() const { return key_path_; }

 private:
  std::filesystem::path key_path_;
};

// Where the default SecretStore keeps its key on this machine.
std::filesystem::path default_secret_key_path();

}  // namespace qv
