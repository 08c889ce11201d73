// The local date a number of days back, for the history tab's ranges. The time itself comes
// from the window's clock, so tests pick the day. (Dates and times of one moment come from
// local_reading in history/history.h.)
#pragma once

#include <string>

namespace qv {

// The local date `days` calendar days before the day of `unix_seconds`, as "%Y-%m-%d".
std::string local_date_days_back(double unix_seconds, int days);

}  // namespace qv
