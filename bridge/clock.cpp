#include "bridge/clock.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace qv {

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_seconds_now() { return static_cast<std::int64_t>(std::floor(unix_now())); }

std::string fmt_age(double sec) {
  // fmt rounds an exact half to the even neighbour, as printf does.
  const double age = std::fabs(sec);
  if (age < 120) return fmt::format("{:.0f}s", age);
  if (age < 7200) return fmt::format("{:.0f} min", age / 60);
  return fmt::format("{:.1f}h", age / 3600);
}

}  // namespace qv
