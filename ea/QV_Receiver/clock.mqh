// Wall-clock time to the millisecond. The terminal tells the UTC time only in whole seconds
// (TimeGMT) and counts microseconds only since the program started (GetMicrosecondCount);
// every observation of both narrows where the second boundaries fall, so after a few seconds
// of timer ticks the clock is good to a few milliseconds.
#ifndef QV_CLOCK_MQH
#define QV_CLOCK_MQH

#include "common.mqh"

class QvClock {
 public:
  QvClock() { known_ = false; offset_us_ = 0; }

  // One look at both counters.
  void observe() { observe_at((long)TimeGMT(), (long)GetMicrosecondCount()); }

  void observe_at(const long gmt_seconds, const long micros) {
    // gmt_seconds <= true time, so this offset is never too large.
    const long lower = gmt_seconds * 1000000 - micros;
    if (!known_ || lower > offset_us_) offset_us_ = lower;
    known_ = true;
  }

  // Unix time in milliseconds.
  long now_ms() {
    observe();
    return (offset_us_ + (long)GetMicrosecondCount()) / 1000;
  }

 private:
  bool known_;
  long offset_us_;
};

// "1765000003.412"
string qv_ms_text(const long ms) {
  string fraction = IntegerToString(ms % 1000, 3, '0');
  return IntegerToString(ms / 1000) + "." + fraction;
}

#endif  // QV_CLOCK_MQH
