// The key TDLib encrypts the session database with: 32 random bytes, kept in a file beside the
// session only in protected form (app/secret_store.h), so the session is useless without the
// user's secret key.
#pragma once

#include <filesystem>
#include <string>

#include "app/secret_store.h"

namespace qv {

// The key as base64 (the form TDLib's JSON takes for bytes). Reads `key_file`; when it is
// missing or cannot be revealed, makes a new key and stores it there. Throws std::system_error
// when a new key cannot be stored.
std::string session_key(const SecretStore& secrets, const std::filesystem::path& key_file);

}  // namespace qv
