// What a signal's way cost, from the post in Telegram to the trade in the terminal: the
// post's time (whole seconds, as Telegram gives it), when the program took the message and
// when its signal file was in place, and the execution time the expert advisor writes into
// its answer (EXEC_TIME, Unix seconds with milliseconds). Pure and thread-safe.
#pragma once

#include <optional>
#include <string>

#include "bridge/ack_file.h"

namespace qv {

// When a signal's row learned of it, Unix seconds; 0 where unknown.
struct SignalTimes {
  double posted = 0;    // the message's posting time
  double received = 0;  // the program took the message
  double written = 0;   // the signal file was in place
};

// The answer's EXEC_TIME, when it has one that reads.
std::optional<double> ack_exec_time(const AckFields& ack);

// "2.4 s" for a time on the way: milliseconds below a second, seconds with one decimal below
// two minutes, then fmt_age's form; never negative.
std::string way_time_text(double seconds);

// "2.4 s from post to trade (Telegram 0.9 s, Quorvane 12 ms, terminal 1.5 s)", or nothing when
// the answer carries no execution time or the row's times are unknown.
std::optional<std::string> delay_text(const SignalTimes& times, const AckFields& ack);

}  // namespace qv
