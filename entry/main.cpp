// The plain executable: the program with the command line as it came.
#include <string>
#include <vector>

#include "entry/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return qv::run_program(args);
}
