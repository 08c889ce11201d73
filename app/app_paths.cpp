#include "app/app_paths.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/atomic_file.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> non_empty(const Environment& env, const char* name) {
  auto value = env.variable(name);
  if (value && !value->empty()) return value;
  return std::nullopt;
}

bool make_writable_folder(const fs::path& folder) {
  try {
    // The data folder holds the session, the settings and the logs: the owner's alone.
    create_owner_only_folder(folder);
    const fs::path probe = folder / ".w";
    // Truncating open: a probe left over by an interrupted start is simply overwritten.
    write_file_in_place(probe, "x");
    fs::remove(probe);
    return true;
  } catch (const std::exception&) {
    // filesystem_error, system_error and bad_alloc alike: the folder is not usable.
    return false;
  }
}

fs::path executable_folder(const Environment& env) {
  const fs::path exe = env.executable_path();
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(exe, ec);
  if (ec || resolved.empty()) resolved = exe;
  return resolved.parent_path();
}

fs::path common_files_below(const fs::path& base) {
  return base / "MetaQuotes" / "Terminal" / "Common" / "Files";
}

// Terminals on Linux run under Wine: their Common Files folder inside the Wine prefix
// ($WINEPREFIX, else ~/.wine), when it exists.
std::optional<fs::path> wine_common_files(const Environment& env) {
  fs::path prefix;
  if (auto wine = non_empty(env, "WINEPREFIX")) {
    prefix = *wine;
  } else if (const fs::path home = env.home_folder(); !home.empty()) {
    prefix = home / ".wine";
  } else {
    return std::nullopt;
  }
  auto user = non_empty(env, "USER");
  if (!user) user = non_empty(env, "LOGNAME");
  if (!user) return std::nullopt;
  const fs::path folder =
      common_files_below(prefix / "drive_c" / "users" / *user / "AppData" / "Roaming");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace

fs::path find_data_folder(const Environment& env) {
  fs::path base;
  if (auto appdata = non_empty(env, "APPDATA")) {
    base = *appdata;
  } else if (auto local = non_empty(env, "LOCALAPPDATA")) {
    base = *local;
  } else {
    base = env.home_folder();
  }
  // Without any base the candidate would land in whatever the working folder happens to be.
  if (!base.empty()) {
    fs::path candidate = base / "Quorvane";
    if (make_writable_folder(candidate)) return candidate;
  }
  return executable_folder(env);
}

AppPaths compute_app_paths(const Environment& env) {
  AppPaths p;
  p.app_dir = find_data_folder(env);
  p.config_path = p.app_dir / "config.json";
  p.state_path = p.app_dir / "state.json";
  p.history_path = p.app_dir / "history.csv";
  p.custom_path = p.app_dir / "custom_rules.json";
  p.log_dir = p.app_dir / "logs";
  p.session_path = p.app_dir / "quorvane";
  if (auto appdata = non_empty(env, "APPDATA")) {
    p.default_common_dir = common_files_below(*appdata);
  } else if (auto wine = wine_common_files(env)) {
    p.default_common_dir = *wine;
  } else {
    p.default_common_dir = common_files_below(p.app_dir);
  }
  return p;
}

namespace {
std::once_flag paths_once;
std::optional<AppPaths> paths;
std::atomic<bool> paths_ready{false};
}  // namespace

const AppPaths& init_app_paths(const Environment& env) {
  std::call_once(paths_once, [&] {
    paths = compute_app_paths(env);
    paths_ready.store(true, std::memory_order_release);
  });
  return *paths;
}

const AppPaths& app_paths() {
  // A use before start-up computed the paths would fix them from wherever that use happened.
  if (!paths_ready.load(std::memory_order_acquire)) {
    throw std::logic_error("the program's paths are used before start-up computed them");
  }
  return *paths;
}

}  // namespace qv
