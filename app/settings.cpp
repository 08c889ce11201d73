/*
 * Converts Settings to and from the JSON of config.json, and reads and writes that file. to_json
 * writes the seven known members in a fixed order, then the unknown ones. settings_from_json lays
 * each present member over the defaults, reads odd types through the json_values helpers, and
 * collects every other member into unknown. Loading reveals the protected API hash after parsing,
 * and save_settings protects it just before writing.
 */
#include "app/settings.h"

#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/json_values.h"
#include "app/keep_aside.h"

namespace qv {
namespace {

// The same list filters both ways, so an unknown member can neither overwrite nor duplicate a
// known one.
constexpr std::array<std::string_view, 7> kKnownMembers = {
    "api_id", "api_hash", "phone", "output_dir", "max_age_sec", "auto_start", "providers"};

bool is_known(std::string_view key) {
  for (std::string_view known : kKnownMembers) {
    if (key == known) return true;
  }
  return false;
}

// Text members: text as is, a number as its digits (an API id typed as a number), anything
// else keeps the default.
void read_text(const Json& j, const char* key, std::string& field) {
  auto it = j.find(key);
  if (it == j.end()) return;
  // null, booleans, arrays and objects leave the field as it was. A number becomes its text, e.g.
  // 1234567 becomes "1234567".
  if (it->is_string() || it->is_number()) field = text_of(*it);
}

}  // namespace

Settings default_config(const AppPaths& paths) {
  Settings s;
  s.output_dir = path_to_utf8(paths.default_common_dir);
  return s;
}

Json to_json(const Settings& s) {
  Json j = Json::object();
  j["api_id"] = s.api_id;
  j["api_hash"] = s.api_hash;
  j["phone"] = s.phone;
  j["output_dir"] = s.output_dir;
  j["max_age_sec"] = s.max_age_sec;
  j["auto_start"] = s.auto_start;
  Json providers = Json::array();
  for (const Provider& p : s.providers) providers.push_back(to_json(p));
  j["providers"] = std::move(providers);
  // unknown is a public member, so a value that is not an object is skipped rather than iterated.
  if (s.unknown.is_object()) {
    for (const auto& [key, value] : s.unknown.items()) {
      // A known key found in unknown is skipped, so the fixed members written above win.
      if (!is_known(key)) j[key] = value;
    }
  }
  return j;
}

Settings settings_from_json(const Json& j, const Settings& defaults) {
  Settings s = defaults;
  // A document that is not an object, such as [] or 42, gives the defaults unchanged.
  if (!j.is_object()) return s;
  read_text(j, "api_id", s.api_id);
  read_text(j, "api_hash", s.api_hash);
  read_text(j, "phone", s.phone);
  read_text(j, "output_dir", s.output_dir);
  if (auto it = j.find("max_age_sec"); it != j.end()) {
    s.max_age_sec = integer_of(*it, s.max_age_sec);
  }
  if (auto it = j.find("auto_start"); it != j.end()) s.auto_start = truth_of(*it);
  // A providers member of another type keeps the default list. An array replaces the list whole
  // and drops entries that are not objects, so [7, {"name":"A"}, "x"] gives one provider.
  if (auto it = j.find("providers"); it != j.end() && it->is_array()) {
    s.providers.clear();
    for (const Json& entry : *it) {
      if (entry.is_object()) s.providers.push_back(provider_from_json(entry));
    }
  }
  for (const auto& [key, value] : j.items()) {
    if (!is_known(key)) s.unknown[key] = value;
  }
  return s;
}

Settings load_settings(const std::filesystem::path& path, const Settings& defaults,
                       const SecretStore& secrets) {
  // The defaults' file form is what load_json returns for a missing or bad file, and
  // settings_from_json then reads it over the same defaults.
  Settings s = settings_from_json(load_json(path, to_json(defaults)), defaults);
  s.api_hash = secrets.reveal(s.api_hash);
  return s;
}

SettingsFile open_settings(const std::filesystem::path& path, const Settings& defaults,
                           const SecretStore& secrets, std::string_view stamp) {
  SettingsFile out;
  const JsonFile file = read_json_file(path, to_json(defaults));
  out.settings = settings_from_json(file.value, defaults);
  out.settings.api_hash = secrets.reveal(out.settings.api_hash);
  // Missing and good files return here. Only a damaged one is moved aside.
  if (file.state != JsonFileState::kDamaged) return out;
  out.damaged = true;
  KeptAside kept = keep_aside(path, stamp);
  out.kept_as = std::move(kept.kept_as);
  out.keep_error = std::move(kept.error);
  return out;
}

void save_settings(const std::filesystem::path& path, const Settings& s,
                   const SecretStore& secrets) {
  Json j = to_json(s);
  std::optional<std::system_error> key_error;
  try {
    j["api_hash"] = secrets.protect(s.api_hash);
  } catch (const std::system_error& e) {
    // The API hash is never stored in the clear; the rest of the settings need no key.
    j["api_hash"] = "";
    key_error = e;
  }
  // The file is written even when protection failed, so the other settings are kept. Only after
  // that is the error raised.
  save_json(path, j);
  if (key_error) {
    // An empty key path stands for the Windows store, which has no key file to name.
    const std::string key = secrets.key_path().empty()
                                ? std::string("the system's data protection")
                                : "the key file " + path_to_utf8(secrets.key_path());
    throw std::system_error(key_error->code(), "The API hash was not saved: " + key +
                                                   " cannot be used (" + key_error->what() +
                                                   "). Every other setting was saved");
  }
}

}  // namespace qv
