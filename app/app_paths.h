// Where the program keeps its files: the data folder, the paths of every file in it and the
// default bridge folder. Computed once at start, before anything touches a file, from an
// Environment (so tests can describe any machine). app_paths() is thread-safe once computed.
#pragma once

#include <filesystem>

#include "app/environment.h"

namespace qv {

struct AppPaths {
  std::filesystem::path app_dir;       // the data folder
  std::filesystem::path config_path;   // settings
  std::filesystem::path state_path;    // processed messages and signal numbers
  std::filesystem::path history_path;  // history of copied signals
  std::filesystem::path custom_path;   // custom rules and formats
  std::filesystem::path log_dir;       // daily log files
  // Base path of the Telegram session; the client library appends ".session".
  std::filesystem::path session_path;
  // Default folder for the files exchanged with the terminals (its Common Files folder):
  // under APPDATA when set; else, for terminals running under Wine, the Common Files folder
  // in the Wine prefix ($WINEPREFIX, else ~/.wine) when it exists; else under the data folder.
  // Not created here: the listener creates the chosen output folder when it starts.
  std::filesystem::path default_common_dir;
};

// The data folder: APPDATA, else LOCALAPPDATA (each only when set and not empty), else the
// home folder, + "Quorvane"; created with its parents and proved writable with a probe file
// ".w". When any of that fails, the folder of the executable (links resolved) instead.
std::filesystem::path find_data_folder(const Environment& env);

// Every path above, in this order, built from one call of find_data_folder.
AppPaths compute_app_paths(const Environment& env);

// Computes the program's paths on the first call and returns them; later calls return the
// same paths whatever `env` they pass. The entry point calls it once at start.
const AppPaths& init_app_paths(const Environment& env = system_environment());

// The program's paths. REQUIRES: init_app_paths was called (throws std::logic_error if not).
const AppPaths& app_paths();

}  // namespace qv
