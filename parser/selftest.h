// The parser self-test: built-in sample messages run through the parser, one printed line
// per result, so a developer or support person sees at a glance how typical channel
// messages are read. Reads no settings and no custom rules; identical output on every run.
#pragma once

#include <iostream>

namespace qv {

// Prints the results as UTF-8 lines to `out`; a rejected sample prints its reason.
void self_test(std::ostream& out = std::cout);

}  // namespace qv
