// The product's Telegram client: TDLib 1.8 through its JSON interface. Requests are awaitables
// resumed by the answer carrying their "@extra", or ended with NoConnection when no answer
// comes in time (a late answer is dropped); updates of new and edited messages, of the
// connection state and the end of the session go to the handlers, all on the worker's
// io_context. What the JSON means is read by td_mapping.h.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/app_paths.h"
#include "app/secret_store.h"
#include "telegram/client.h"

namespace qv {

struct TdlibOptions {
  // The session base path; TDLib's database goes to this path + ".session".
  std::filesystem::path session_path;
  // TDLib's own log file (in the data folder's logs/), kept at a low verbosity.
  std::filesystem::path log_file;
  // Where the protected database key is kept; empty: session_path + ".key".
  std::filesystem::path key_file;
  SecretStore secrets;
  int log_verbosity = 1;
  // How long a request may wait for its answer (offline, requests that need the network are
  // never answered).
  std::chrono::milliseconds request_timeout{30'000};
  // How long opening a session may take (offline, TDLib takes about 12 s to give up).
  std::chrono::milliseconds start_timeout{60'000};
};

// The program's options: the session at paths.session_path, TDLib's log in paths.log_dir,
// the per-user secret store.
TdlibOptions tdlib_options(const AppPaths& paths);

// Clients of the real Telegram for TelegramWorker.
ClientFactory tdlib_client_factory(TdlibOptions options);

}  // namespace qv
