// libFuzzer target for config.json through the settings loader, which reads it at every start:
// any bytes give settings (the defaults for a damaged file) and never a crash, whatever the
// nesting, the types, the numbers or the text, the protected API hash included. Settings once
// read must survive their own save: written back as save_settings writes them (API hash
// protected again) and read again, they are the same settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Setup {
  std::filesystem::path config = qv::fuzz::temp_folder() / "config.json";
  qv::AppPaths paths = [] {
    qv::AppPaths p;
    p.app_dir = qv::fuzz::temp_folder().path();
    p.config_path = qv::fuzz::temp_folder() / "config.json";
    p.default_common_dir = qv::fuzz::temp_folder() / "Common";
    return p;
  }();
  qv::Settings defaults = qv::default_config(paths);
  // A fixed key, so that seeds may carry an API hash protected with it (fuzz/settings_fuzz_seeds
  // has one: "qvsec1:...", the hash "0123456789abcdef0123456789abcdef").
  qv::SecretStore secrets{qv::fuzz::temp_folder() / "secret.key"};

  Setup() { qv::fuzz::put_file(secrets.key_path(), std::string(32, '\x5a')); }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = setup();
  qv::fuzz::put_file(s.config, std::string_view(reinterpret_cast<const char*>(data), size));
  const qv::Settings loaded = qv::load_settings(s.config, s.defaults, s.secrets);

  qv::Json saved = qv::to_json(loaded);
  saved["api_hash"] = s.secrets.protect(loaded.api_hash);
  qv::fuzz::put_file(s.config, qv::json_text(saved));
  if (qv::load_settings(s.config, s.defaults, s.secrets) != loaded) __builtin_trap();
  return 0;
}
