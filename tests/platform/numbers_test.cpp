/*
 * Pins down the conversion of doubles to 16-bit and 32-bit whole numbers, where halves go to the
 * even neighbour and values out of range fail with kOverflow, and the writing of digits with or
 * without commas between thousands.
 */
#include "platform/numbers.h"

#include <cmath>
#include <limits>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

TEST(WholeNumbers, RoundHalvesToEven) {
  struct Case {
    double value;
    std::int32_t whole;
  };
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0}, {-1.5, -2},
                        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.6, -8}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt32(c.value), c.whole) << c.value;
    EXPECT_EQ(ToInt16(c.value), c.whole) << c.value;
  }
}

TEST(WholeNumbers, OutOfRangeFailsWithOverflow) {
  struct Case {
    // The range is judged after rounding: 2147483647.5 becomes 2147483648, one past the 32-bit
    // maximum, and fails.
    double value;
    bool fits16;
    bool fits32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {32767, true, true},
      {32767.5, false, true},   // rounds to 32768
      {-32768.5, true, true},   // rounds to -32768, the even one
      {-32769, false, true},
      {2147483647, false, true},
      {2147483647.5, false, false},
      {-2147483648.0, false, true},
      {-2147483649.0, false, false},
      {inf, false, false},
      {-inf, false, false},
      {std::nan(""), false, false},
  };
  for (const Case& c : cases) {
    // FailureNumber gives -1 when nothing is thrown, so -1 is expected for a value that fits.
    EXPECT_EQ(FailureNumber([&] { (void)ToInt16(c.value); }), c.fits16 ? -1 : failure::kOverflow) << c.value;
    EXPECT_EQ(FailureNumber([&] { (void)ToInt32(c.value); }), c.fits32 ? -1 : failure::kOverflow) << c.value;
  }
}

TEST(WholeNumbers, DigitText) {
  EXPECT_EQ(DigitText(0, true), "0");
  EXPECT_EQ(DigitText(-999, true), "-999");
  EXPECT_EQ(DigitText(1234567, false), "1234567");
  EXPECT_EQ(DigitText(1234567, true), "1,234,567");
  // The lowest long long has no positive counterpart, so code that negates the value before taking
  // its digits would overflow here.
  EXPECT_EQ(DigitText(std::numeric_limits<long long>::min(), true), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace quilop
