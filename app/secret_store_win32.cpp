// Windows: the system's per-user data protection (DPAPI) holds the key, so a protected value
// can be read back only by the same user on the same machine.
#include <windows.h>
// These need the declarations of <windows.h> first.
#include <wincrypt.h>

#include <system_error>
#include <vector>

#include "app/secret_store.h"

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

// Bound to the program so that another application's protected blobs are not accepted.
constexpr char kEntropy[] = "Quorvane api_hash";

// Owns a buffer that CryptProtectData or CryptUnprotectData allocated. The destructor wipes it
// before LocalFree, so a revealed secret does not stay in freed memory.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      ::SecureZeroMemory(blob.pbData, blob.cbData);
      ::LocalFree(blob.pbData);
    }
  }
};

// The entropy is kEntropy without its terminating zero. protect and reveal must pass the same
// bytes, or the blob is rejected.
DATA_BLOB entropy_blob() {
  return DATA_BLOB{static_cast<DWORD>(sizeof kEntropy - 1),
                   reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
}

[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// The first call asks for the length and the second writes. NOCRLF keeps the text on one line in
// the JSON file.
std::string base64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD chars = 0;
  if (!::CryptBinaryToStringA(data, size, flags, nullptr, &chars)) throw_last_error("base64");
  std::string out(chars, '\0');
  if (!::CryptBinaryToStringA(data, size, flags, out.data(), &chars)) throw_last_error("base64");
  out.resize(chars);  // without the terminating zero
  return out;
}

// Uses the same two-call pattern. It returns false when the decoder rejects the text, and the
// second resize keeps only the bytes written.
bool unbase64(std::string_view text, std::vector<BYTE>& out) {
  DWORD size = 0;
  const DWORD len = static_cast<DWORD>(text.size());
  if (!::CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr)) {
    return false;
  }
  out.resize(size);
  if (!::CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64, out.data(), &size, nullptr,
                              nullptr)) {
    return false;
  }
  out.resize(size);
  return true;
}

}  // namespace

// Windows needs no key file, so the path is empty. save_settings uses the empty path to name the
// system's data protection in its error text.
fs::path default_secret_key_path() { return {}; }

SecretStore::SecretStore(fs::path key_path) : key_path_(std::move(key_path)) {}
SecretStore::SecretStore() : SecretStore(default_secret_key_path()) {}

std::string SecretStore::protect(std::string_view plain) const {
  if (plain.empty()) return {};
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB entropy = entropy_blob();
  LocalBlob out;
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
  if (!::CryptProtectData(&in, L"Quorvane", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    throw_last_error("cannot protect the secret");
  }
  return std::string(kSecretPrefix) + base64(out.blob.pbData, out.blob.cbData);
}

std::string SecretStore::reveal(std::string_view stored) const noexcept {
  try {
    if (!stored.starts_with(kSecretPrefix)) return std::string(stored);
    stored.remove_prefix(kSecretPrefix.size());
    std::vector<BYTE> blob;
    // An empty body after the prefix counts as damaged text.
    if (stored.empty() || !unbase64(stored, blob)) return {};
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB entropy = entropy_blob();
    LocalBlob out;
    // A blob from another user, another machine or other entropy fails here and reads as "".
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob)) {
      return {};
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  } catch (...) {
    return {};
  }
}

}  // namespace qv
