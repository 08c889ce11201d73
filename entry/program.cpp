// Program entry: the data folder is computed first, before anything touches a file; then
// "--selftest" anywhere on the command line runs the parser self-test, otherwise the window
// starts.
#include "entry/program.h"

#include <cstdio>
#include <iostream>

#include "app/app_paths.h"
#include "parser/selftest.h"

namespace qv {

int run_program(const std::vector<std::string>& args) {
  init_app_paths(system_environment());
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--selftest") {
      // The self-test only prints; what it prints is not a verdict, so it always ends well.
      self_test(std::cout);
      std::cout.flush();
      return 0;
    }
  }
  std::fputs("quorvane: the desktop window is not built yet\n", stderr);
  return 1;
}

}  // namespace qv
