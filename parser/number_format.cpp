/*
 * Turns doubles into text two ways: real_text rewrites the shortest round-trip scientific digits
 * from std::to_chars into fixed or exponent layout, and general_text hands the value to fmt's
 * {:g}.
 */
#include "parser/number_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qv {

std::string real_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits, in scientific form: "-4.286e+03".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const size_t e_pos = sci.find('e');
  // For -4286.0, sci is "4.286e+03" once the sign is removed, so exponent is 3 and digits becomes
  // "4286".
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }

  std::string out = negative ? "-" : "";
  // 1e-05 has exponent -5, so it stays in exponent form with at least two exponent digits:
  // "1e-05".
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.04 the exponent is -2, giving "0.", then one zero, then "4".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Count of digits before the point. For 42.5 this is 2 with digits "425", giving "42.5", while
  // 4286 needs no padding and gets ".0".
  const size_t int_len = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, int_len);
    out += '.';
    out += digits.substr(int_len);
  }
  return out;
}

std::string general_text(double value) { return fmt::format("{:g}", value); }

}  // namespace qv
