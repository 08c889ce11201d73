#include "ui/testing/xvfb.h"

namespace qv {

// Windows has a desktop of its own; nothing to start.
PrivateDisplay::PrivateDisplay() = default;
PrivateDisplay::~PrivateDisplay() = default;

}  // namespace qv
