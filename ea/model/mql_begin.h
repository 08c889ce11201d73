// Opens the stretch where MQL sources are compiled as C++: MQL's `input` is an ordinary
// variable here, `long` is 64 bits on every system (Windows makes C++'s long 32 bits), and the
// warnings C++ gives for MQL's habits (unused handler parameters, helpers one build does not
// call) are off. Close it with mql_end.h. No standard header may be included in between.
#include "ea/model/mql.h"

#define QV_CPP_MODEL 1
// MQL's keywords, spelt as MQL spells them.
#define input  // NOLINT(readability-identifier-naming)
#ifdef _WIN32
#define long long long  // NOLINT(readability-identifier-naming)
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
