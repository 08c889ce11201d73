// The program as a function: what `main` does with its arguments, shared by the plain
// executable and by the module the one-file launcher loads. Arguments are UTF-8; args[0] is
// the program's own name.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Runs the program and returns its exit status.
int run_program(const std::vector<std::string>& args);

}  // namespace qv
