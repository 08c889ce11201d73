#include "app/json_values.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "app/text.h"

namespace qv {
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

double real_of(const Json& v, double fallback) {
  double out = fallback;
  if (v.is_number()) {
    out = v.get<double>();
  } else if (v.is_boolean()) {
    out = v.get<bool>() ? 1.0 : 0.0;
  } else if (v.is_null()) {
    out = 0.0;
  } else if (v.is_string()) {
    std::string_view s = trimmed(v.get_ref<const std::string&>());
    if (s.empty()) return 0.0;
    out = parse_real(s).value_or(out);
  }
  // A NaN or infinite lot size or price offset would poison every signal of the provider.
  return std::isfinite(out) ? out : fallback;
}

std::int64_t integer_of(const Json& v, std::int64_t fallback) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : fallback;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Casting a real outside the range of int64 is undefined; 2^63 itself is out of range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return fallback;
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    if (auto out = parse_whole(trimmed(v.get_ref<const std::string&>()))) return *out;
  }
  return fallback;
}

bool truth_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return false;
}

}  // namespace qv
