/*
 * Checks fmt_age at each boundary and at exact halves, which round to even: 2.5 gives "2s", 150 s
 * is 2.5 min giving "2 min", and 11700 s is 3.25 h giving "3.2h".
 */
#include "bridge/clock.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FmtAge, ShortForms) {
  const struct {
    double sec;
    const char* want;
  } cases[] = {
      {0, "0s"},       {45, "45s"},       {-30, "30s"},   {119, "119s"},   {0.5, "0s"},
      {1.5, "2s"},     {2.5, "2s"},       {120, "2 min"}, {150, "2 min"},  {210, "4 min"},
      {720, "12 min"}, {7199, "120 min"}, {7200, "2.0h"}, {12600, "3.5h"}, {11700, "3.2h"},
      {-7200, "2.0h"}, {90000, "25.0h"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_age(c.sec), c.want) << c.sec;
}

}  // namespace
}  // namespace qv
