/*
 * Turns an acknowledgement's EXEC_TIME and a signal's recorded times into one line of delay text.
 * ack_exec_time parses the execution time strictly, way_time_text formats each stretch, and
 * delay_text joins the total with its three legs.
 */
#include "bridge/ack_delay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "bridge/clock.h"
#include "bridge/signal_contract.h"

namespace qv {

std::optional<double> ack_exec_time(const AckFields& ack) {
  auto found = ack.find("EXEC_TIME");
  if (found == ack.end()) return std::nullopt;
  const std::string& text = found->second;
  const size_t dot = text.find('.');
  // Without a dot, substr(0, npos) takes the whole text. The whole part must be a canonical
  // positive integer, so "0", "-5" or "0123" give nothing.
  const auto whole = parse_canonical_integer(text.substr(0, dot));
  if (!whole || *whole <= 0) return std::nullopt;
  double fraction = 0;
  if (dot != std::string::npos) {
    const std::string digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    // Up to six digits are scaled by their count: "412" gives 412 / 10^3 = 0.412.
    fraction = std::stod(digits) / std::pow(10.0, static_cast<double>(digits.size()));
  }
  return static_cast<double>(*whole) + fraction;
}

std::string way_time_text(double seconds) {
  seconds = std::max(0.0, seconds);
  // Below one second the value is rounded to whole milliseconds, so 0.9 gives "900 ms".
  if (seconds < 1) return fmt::format("{} ms", static_cast<long long>(std::lround(seconds * 1000)));
  if (seconds < 120) return fmt::format("{:.1f} s", seconds);
  return fmt_age(seconds);
}

std::optional<std::string> delay_text(const SignalTimes& times, const AckFields& ack) {
  const std::optional<double> executed = ack_exec_time(ack);
  if (!executed || times.posted <= 0 || times.received <= 0 || times.written <= 0) {
    return std::nullopt;
  }
  return way_time_text(*executed - times.posted) + " from post to trade (Telegram " +
         way_time_text(times.received - times.posted) + ", Quorvane " +
         way_time_text(times.written - times.received) + ", terminal " +
         way_time_text(*executed - times.written) + ")";
}

}  // namespace qv
