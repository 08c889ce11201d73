// The plain executable: the program with the command line as it came, as UTF-8. Windows
// hands the arguments over in UTF-16 (its narrow ones would lose what the code page lacks).
#include <string>
#include <vector>

#include "entry/program.h"

#ifdef _WIN32
#include "launcher/text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(qv::onefile::wide_to_utf8(argv[i]));
  return qv::run_program(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return qv::run_program(args);
}
#endif
