// The patterns of the trade path, compiled once at start-up from their pieces and applied
// to normalised text.
#pragma once

#include "parser/regex.h"

namespace qv {

extern const Regex RE_DIR;       // first direction word; group 1 the word
extern const Regex RE_SL;        // stop-loss label and price (group 1)
extern const Regex RE_ENTRY;     // entry label, price (group 1), optional second price (group 2)
extern const Regex RE_DIR_LINE;  // first number on a direction word's line (groups 1, 2)
extern const Regex RE_TP;        // take-profit label: level (1), price list (2), tail (3)

}  // namespace qv
