// Text helpers of the parser modules: building patterns from pieces, reading the numbers the
// patterns captured and shortening runs of white space (the general ones are in app/text.h).
// Pure and thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/text.h"

namespace qv {

// The pieces joined: how composite patterns are built from their parts.
std::string concat(std::initializer_list<std::string_view> pieces);

// Digits with an optional "." and decimals, as the number patterns capture them, as a real.
// A number too large for a double reads as infinity, one too small as 0; text that is not
// such a number reads as 0.
double to_real(std::string_view digits);

// Normalised text with every long run of white space shortened to a form that every parser
// pattern reads the same way: a horizontal stretch longer than kSqueezeKeep characters keeps
// kSqueezeKeep of them, and the stretch from a run's first to its last line break, when
// longer than that, becomes one line break. The parser patterns only cross white space with
// \s*, or with classes bounded to fewer characters than kept here, so they find the same
// numbers; adjacent \s* pieces (STOP\s*-?\s*LOSS) then stay linear on a run of thousands of
// spaces. Returns `t` itself when nothing needs shortening (no copy), else a view of `buf`.
inline constexpr size_t kSqueezeKeep = 16;
std::string_view squeeze_space(std::string_view t, std::string& buf);

}  // namespace qv
