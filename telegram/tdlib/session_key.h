// The key TDLib encrypts the session database with: 32 random bytes, kept in a file beside the
// session only in protected form (app/secret_store.h), so the session is useless without the
// user's secret key. A session whose key is lost (the data folder copied to another user or
// computer, the key file deleted) is set aside, never deleted, and a new one begins.
#pragma once

#include <filesystem>
#include <string>

#include "app/secret_store.h"

namespace qv {

struct SessionKey {
  std::string key;     // base64 (the form TDLib's JSON takes for bytes)
  bool fresh = false;  // made now: there was no key, or it could not be revealed
};

// Reads `key_file`; when it is missing or cannot be revealed, makes a new key and stores it
// there. Throws std::system_error when a new key cannot be stored.
SessionKey session_key(const SecretStore& secrets, const std::filesystem::path& key_file);

// Moves the session database folder `db` to a free name beside it ("<db>.unreadable",
// "<db>.unreadable-2", ...) and returns that name; returns "" when `db` does not exist or is
// empty. Throws std::filesystem::filesystem_error when it cannot be moved.
std::filesystem::path set_session_aside(const std::filesystem::path& db);

}  // namespace qv
