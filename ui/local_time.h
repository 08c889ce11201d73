// Local wall-clock texts of a Unix time, for the tabs that date what they show or write:
// "%Y-%m-%d" dates, "%H:%M:%S" times, and the date a number of days back. The time itself
// comes from the window's clock, so tests pick the day.
#pragma once

#include <string>

#include "history/history.h"

namespace qv {

// strftime of the local time of `unix_seconds`.
std::string local_text(double unix_seconds, const char* format);

// The local date `days` calendar days before the day of `unix_seconds`, as "%Y-%m-%d".
std::string local_date_days_back(double unix_seconds, int days);

}  // namespace qv
