// Whether TDLib's JSON library can be used. Where the library is loaded at run time, the first
// call loads it; the four entry points of telegram/tdlib/td_api.h may be called only after
// tdjson_problem() returned an empty text. Thread-safe.
#pragma once

#include <string>

namespace qv {

// Empty when the library is usable, else one line for the user saying why not and what to do.
std::string tdjson_problem();

}  // namespace qv
