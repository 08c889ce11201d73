// Time as the bridge reckons it: the current time in Unix seconds (file ages and message ages
// are compared in them) and the short age text of log lines. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The current time as Unix seconds, with and without the fraction.
double unix_now();
std::int64_t unix_seconds_now();

// An age in seconds, sign ignored, as "45s" (below 120), "12 min" (below 7200) or "3.5h";
// halves round to the even neighbour (150 gives "2 min").
std::string fmt_age(double sec);

}  // namespace qv
