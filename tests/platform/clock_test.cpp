#include "platform/clock.h"

#include <regex>

#include "support/test_support.h"

namespace quilop {
namespace {

// Only the shape: the machine's date and time are whatever they are.
TEST(SystemClock, DateMonthFirstAndTimeWithSeconds) {
  SystemClock clock;
  EXPECT_TRUE(std::regex_match(clock.Date(), std::regex(R"((0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-[0-9]{4})")))
      << clock.Date();
  EXPECT_TRUE(std::regex_match(clock.Time(), std::regex(R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9])")))
      << clock.Time();
}

}  // namespace
}  // namespace quilop
