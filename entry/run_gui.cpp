#include "entry/run_gui.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/app_paths.h"
#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/environment.h"
#include "app/folder_lock.h"
#include "app/single_instance.h"
#include "copier/data_folder_check.h"
#include "telegram/custom_rules_store.h"
#include "telegram/worker.h"
#include "ui/dpi.h"
#include "ui/main_window.h"
#include "ui/worker_session.h"

namespace qv {

int run_gui(ClientFactory make_client) {
  const AppPaths& paths = app_paths();
  // 1. The custom rules, shared with the parser through the store's snapshots.
  CustomRulesStore rules(paths.custom_path);
  // 2. DPI awareness (Windows only; nothing elsewhere).
  declare_dpi_aware();
  // 3. One copy at a time for this user; from here on the data folder is this copy's alone.
  std::string folder_busy;
  try {
    if (!acquire_single_instance(paths.app_dir)) return 0;
  } catch (const FolderBusy& busy) {
    folder_busy = "The data folder " + path_to_utf8(paths.app_dir) + " is in use by " +
                  holder_description(busy.holder()) +
                  ". Only one program may write there at a time: close it, then start " +
                  std::string(kAppName) + " again.";
  }
  std::unique_ptr<tk::Tk> tk;
  try {
    tk = std::make_unique<tk::Tk>(tk::TkOptions{"quorvane", std::string(kAppName)});
  } catch (const tk::TkError& e) {
    std::fprintf(stderr, "quorvane: the window cannot open: %s\n", e.what());
    return 1;
  }
  if (!folder_busy.empty()) {
    tk->call({"wm", "withdraw", "."});
    TkDesktop(*tk).error(".", std::string(kAppName), folder_busy);
    return 1;
  }
  remove_stale_temp_files(
      {paths.config_path, paths.state_path, paths.history_path, paths.custom_path});
  // The Telegram session folder is the owner's alone, whatever the library would create.
  try {
    std::filesystem::path session = paths.session_path;
    session += ".session";
    create_owner_only_folder(session);
  } catch (const std::exception&) {
    // The library reports a folder it cannot use when it connects.
  }
  // 4. The window with its queue, state store and worker.
  const SecretStore secrets;
  UiQueue q;
  State state_store(paths.state_path);
  DataFolderReport start_report = check_data_folder(state_store, paths.history_path);
  WorkerOptions options;
  options.history_path = paths.history_path;
  options.default_out_dir = paths.default_common_dir;
  TelegramWorker worker(q, state_store, rules, std::move(make_client), options);
  WorkerSession session(worker);
  TkDesktop desktop(*tk);
  MainWindow app(*tk, WindowContext{paths, secrets, q, state_store, session, desktop, &rules,
                                    std::move(start_report)});
  // 5. A second copy brings this window to the front.
  // The listener outlives the window, so it only posts: posts after Tk is gone are dropped.
  listen_for_raise(
      [poster = tk->poster(), &app] { poster.post([&app] { app.bring_to_front(); }); });
  // 6. The main loop, until the window is destroyed.
  while (tk->do_one_event()) {
  }
  return 0;
}

}  // namespace qv
