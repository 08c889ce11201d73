// Declaring the process DPI-aware so the window is sharp on scaled Windows displays; nothing
// on other systems. Failures are ignored.
#pragma once

namespace qv {

void declare_dpi_aware() noexcept;

}  // namespace qv
