/*
 * Checks delay_text over one set of row times. The execution times give seconds, minutes and a
 * clock running behind, and the remaining cases are texts or rows that yield nothing.
 */
#include "bridge/ack_delay.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AckDelay, SaysWhatEachStretchOfTheWayCost) {
  // Posted, received and written: received and written lie 0.9 s and 0.912 s after the post, so
  // the middle leg is 12 ms.
  const SignalTimes times{1'765'000'000, 1'765'000'000.9, 1'765'000'000.912};
  struct Case {
    const char* exec_time;  // "" for none
    SignalTimes times;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"1765000002.412", times,
       "2.4 s from post to trade (Telegram 900 ms, Quorvane 12 ms, terminal 1.5 s)"},
      {"1765000300", times,
       "5 min from post to trade (Telegram 900 ms, Quorvane 12 ms, terminal 5 min)"},
      // A terminal clock behind the program's shows no negative time.
      {"1765000000.5", times,
       "500 ms from post to trade (Telegram 900 ms, Quorvane 12 ms, terminal 0 ms)"},
      {"", times, std::nullopt},
      {"soon", times, std::nullopt},
      {"1765000002.4x", times, std::nullopt},
      {"1765000002.412", SignalTimes{}, std::nullopt},  // a row of an earlier run
  };
  for (const Case& c : cases) {
    AckFields ack{{"UID", "1"}};
    if (*c.exec_time) ack["EXEC_TIME"] = c.exec_time;
    EXPECT_EQ(delay_text(c.times, ack), c.text) << c.exec_time;
  }
}

}  // namespace
}  // namespace qv
