// The two ways numbers are written as text. Locale-independent and thread-safe.
#pragma once

#include <string>

namespace qv {

// The shortest decimal text that reads back as the same double; a whole number keeps one
// decimal place (4286.0); magnitudes below 1e-4 or from 1e16 up use exponent form (1e-05,
// 1.5e+16). Used in every file the program writes and wherever a real is shown "as is".
std::string real_text(double value);

// printf's %g with its default precision: 6 significant digits, trailing zeros dropped,
// exponent form below 1e-4 or from 1e6 (4272, 1.087, 0.04, 104250).
std::string general_text(double value);

}  // namespace qv
