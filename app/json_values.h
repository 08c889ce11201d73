// Lenient readers for values in hand-edited or older JSON files: a number written as text
// is read as a number and the other way round, so one odd value never loses a whole record.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "app/json_store.h"

namespace qv {

// Text as is; other values as their JSON text; null as "".
std::string text_of(const Json& v);
// A finite real from a number, a boolean (1/0), null or empty text (0), or text holding a
// number; `fallback` for anything else, including text like "nan" or "inf".
double real_of(const Json& v, double fallback);
// A whole number from an integer, a real within range (truncated) or text holding an integer;
// `fallback` for anything else.
std::int64_t integer_of(const Json& v, std::int64_t fallback);
// Truthiness: false, 0, "", [], {} and null are false; everything else is true.
bool truth_of(const Json& v);

}  // namespace qv
