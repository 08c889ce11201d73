#include "ui/dpi.h"

namespace qv {

// X11 and Tk scale by themselves; nothing to declare.
void declare_dpi_aware() noexcept {}

}  // namespace qv
