#include "telegram/tdjson/tdjson.h"

namespace qv {

// Linked at build time: the program would not have started without it.
std::string tdjson_problem() { return {}; }

}  // namespace qv
