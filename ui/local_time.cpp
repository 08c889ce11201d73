/*
 * Finds the local calendar date some days before a moment by splitting it into local fields,
 * moving the day field and letting mktime renormalise it.
 */
#include "ui/local_time.h"

#include <cmath>
#include <ctime>

namespace qv {

namespace {

std::tm local_parts(std::time_t t) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &t);
#else
  localtime_r(&t, &parts);
#endif
  return parts;
}

std::string format_parts(const std::tm& parts, const char* format) {
  char buf[64];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const size_t n = std::strftime(buf, sizeof buf, format, &parts);
  return std::string(buf, n);
}

}  // namespace

std::string local_date_days_back(double unix_seconds, int days) {
  std::tm parts = local_parts(static_cast<std::time_t>(std::floor(unix_seconds)));
  // Noon keeps a daylight-saving shift from moving the result to a neighbouring day.
  parts.tm_hour = 12;
  parts.tm_min = parts.tm_sec = 0;
  // A negative day is allowed: March 3 minus 5 gives tm_mday -2, which mktime turns into February
  // 26 in a non-leap year.
  parts.tm_mday -= days;
  // -1 lets mktime decide whether daylight saving applies on the target day.
  parts.tm_isdst = -1;
  const std::time_t back = std::mktime(&parts);
  return format_parts(local_parts(back), "%Y-%m-%d");
}

}  // namespace qv
