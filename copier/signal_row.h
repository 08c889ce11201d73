// One copied signal as the live list shows it. Plain data.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/ack_delay.h"
#include "parser/signal.h"

namespace qv {

// Local time "%H:%M:%S" of the copy, its number, the provider's name and the record; and
// when it was posted, taken and written, for the time the whole way took.
struct SignalRow {
  std::string time;
  std::int64_t uid = 0;
  std::string provider;
  Signal sig;
  SignalTimes times{};
};

}  // namespace qv
