// The settings record kept in config.json: Telegram credentials, the bridge folder, the age
// limit, auto start and the providers, plus any members this version does not know, which
// are kept and written back unchanged. The API hash is stored protected (app/secret_store.h).
// Plain values and free functions; callers that share a Settings serialise access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_paths.h"
#include "app/constants.h"
#include "app/json_store.h"
#include "app/provider.h"
#include "app/secret_store.h"

namespace qv {

struct Settings {
  std::string api_id;      // digits, kept as text
  std::string api_hash;    // plain in memory; protected in the file
  std::string phone;       // international form
  std::string output_dir;  // UTF-8; default_common_dir by default
  std::int64_t max_age_sec = kDefaultMaxAgeSec;
  bool auto_start = false;
  std::vector<Provider> providers;  // in the user's order
  // Top-level members this version does not know, in file order, written back as they were.
  Json unknown = Json::object();

  bool operator==(const Settings&) const = default;
};

// The defaults of config.json (DEFAULT_CONFIG): every member empty, false or kDefaultMaxAgeSec,
// with the output folder set to `paths.default_common_dir`.
Settings default_config(const AppPaths& paths);

// The file form of `s` without protection: the known members in their fixed order (api_hash
// as held in memory), then the unknown ones.
Json to_json(const Settings& s);

// `defaults` with every member of `j` laid over it. A known member of an unexpected type is
// read leniently (numbers as text and the other way round) and otherwise keeps its default;
// entries of "providers" that are not objects are dropped. api_hash is taken as it stands.
Settings settings_from_json(const Json& j, const Settings& defaults);

// Reads the settings file like load_json(path, DEFAULT_CONFIG): a missing, unreadable or
// malformed file gives `defaults`. A protected api_hash is revealed; one that cannot be
// ("" then) never fails the load.
Settings load_settings(const std::filesystem::path& path, const Settings& defaults,
                       const SecretStore& secrets);

// What opening the settings file at start found.
struct SettingsFile {
  Settings settings;
  // The file existed but could not be read or parsed; `settings` are then the defaults.
  bool damaged = false;
  // Where the damaged file was moved so that no later save overwrites it; empty when moving it
  // failed, and `keep_error` says why.
  std::filesystem::path kept_as;
  std::string keep_error;
};

// load_settings for the window's start. A file that exists but is damaged is first moved
// aside to path + ".unreadable-" + stamp (with "-2", "-3", ... when that name is taken), so the
// user's providers and keys survive for repair; a missing file is the normal first start.
SettingsFile open_settings(const std::filesystem::path& path, const Settings& defaults,
                           const SecretStore& secrets, std::string_view stamp);

// Writes the settings file through save_json with api_hash protected. Throws
// std::system_error when writing fails (the old file then stays intact). When only the
// protection fails (the key file cannot be created, say in a home folder that is not
// writable), everything else is saved with an empty api_hash and a std::system_error whose
// text names the key file tells the user so.
void save_settings(const std::filesystem::path& path, const Settings& s,
                   const SecretStore& secrets);

}  // namespace qv
