// The product's Telegram client: TDLib 1.8 through its JSON interface. Requests are awaitables
// resumed by the answer carrying their "@extra"; updates of new and edited messages and of the
// connection state go to the handlers, all on the worker's io_context.
#pragma once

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
};

// The program's options: the session at paths.SESSION_PATH, TDLib's log in paths.LOG_DIR,
// the per-user secret store.
TdlibOptions tdlib_options(const AppPaths& paths);

// Clients of the real Telegram for TelegramWorker.
ClientFactory tdlib_client_factory(TdlibOptions options);

}  // namespace qv
