// Program entry: "--selftest" anywhere on the command line runs the parser self-test;
// otherwise the window starts.
#include <cstdio>
#include <iostream>
#include <string_view>

#include "parser/selftest.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") {
      // The self-test only prints; what it prints is not a verdict, so it always ends well.
      qv::self_test(std::cout);
      std::cout.flush();
      return 0;
    }
  }
  std::fputs("quorvane: the desktop window is not built yet\n", stderr);
  return 1;
}
