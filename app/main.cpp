// Program entry: "--selftest" anywhere on the command line runs the parser self-test;
// otherwise the window starts.
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") {
      std::fputs("quorvane: the parser self-test is not built yet\n", stderr);
      return 1;
    }
  }
  std::fputs("quorvane: the desktop window is not built yet\n", stderr);
  return 1;
}
