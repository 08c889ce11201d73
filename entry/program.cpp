// Program entry: the data folder is computed first, before anything touches a file; then
// "--selftest" anywhere on the command line runs the parser self-test, otherwise the window
// starts.
#include "entry/program.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "app/app_paths.h"
#include "parser/selftest.h"
#ifdef QV_HAVE_TDLIB
#include "telegram/tdlib/tdlib_client.h"
#endif
#include "entry/run_gui.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qv {

namespace {

// The Telegram client the window uses: TDLib with its session in the data folder.
ClientFactory telegram_client_factory() {
#ifdef QV_HAVE_TDLIB
  return tdlib_client_factory(tdlib_options(app_paths()));
#else
  return [](asio::io_context&, const Credentials&) -> std::unique_ptr<TelegramClient> {
    throw std::runtime_error("This build has no Telegram client library.");
  };
#endif
}

}  // namespace

int run_program(const std::vector<std::string>& args) {
  init_app_paths(system_environment());
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--selftest") {
      // The self-test only prints; what it prints is not a verdict, so it always ends well.
#ifdef _WIN32
      // Its lines end in a line feed alone on every system.
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      self_test(std::cout);
      std::cout.flush();
      return 0;
    }
  }
  return run_gui(telegram_client_factory());
}

}  // namespace qv
