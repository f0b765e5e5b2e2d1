/*
 * Checks rounding, range limits and the conversion between numbers and text. Doubles are rounded
 * to whole numbers with halves going to the even neighbour, and the 16-bit and 32-bit conversions
 * apply their limits to the rounded value. Reading text stops at what is not part of a number but
 * skips blanks inside it, and writing can group the digits by thousands.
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
  // Both widths share the table, so its values must fit in 16 bits.
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0}, {-1.5, -2},
                        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.6, -8}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt32(c.value), c.whole) << c.value;
    EXPECT_EQ(ToInt16(c.value), c.whole) << c.value;
  }
}

TEST(WholeNumbers, RoundingAWholeNumberGivesItBackAsTheLibraryWould) {
  // Whole numbers take a path of their own: the same answer as nearbyint,
  // the sign of zero kept, and past 2^52 (or not a number) the library.
  for (const double v : {0.0, -0.0, 7.0, -7.0, 4503599627370495.0, 4503599627370496.0, 4503599627370497.0,
                         -4503599627370496.0, 1e300, -1e300, 4503599627370495.5,
                         std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(RoundHalfEven(v), std::nearbyint(v)) << v;
    // 0.0 and -0.0 compare equal, so the sign bit needs a check of its own.
    EXPECT_EQ(std::signbit(RoundHalfEven(v)), std::signbit(std::nearbyint(v))) << v;
  }
  // NaN differs even from itself, so EXPECT_EQ could not test it.
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NumberText, WholeNumbersReadAsTheFullConversionReadsThem) {
  // Up to 15 digits are counted directly; longer ones, decimals and
  // exponents go through the full conversion: the same values either way.
  struct Case {
    const char* text;
    double value;
  };
  // 999999999999999 has 15 digits and is the longest case on the direct path; one more nine sends
  // the text through the full conversion.
  const Case cases[] = {{"42", 42},
                        {" -42 ", -42},
                        {"+7", 7},
                        {"-0", -0.0},
                        {"007", 7},
                        {"999999999999999", 999999999999999.0},
                        {"9999999999999999", 9999999999999999.0},
                        {"12345678901234567890", 12345678901234567890.0},
                        {"1e", 1},
                        {"1e3", 1000},
                        {"1 000", 1000},
                        {"12abc", 12},
                        {"-", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(NumberValue(c.text), c.value) << c.text;
    EXPECT_EQ(std::signbit(NumberValue(c.text)), std::signbit(c.value)) << c.text;
  }
}

TEST(WholeNumbers, OutOfRangeFailsWithOverflow) {
  struct Case {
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
    // -1 is what the helper gives when the call does not throw. Rounding comes first: 32767.5
    // becomes 32768 and fails for 16 bits, while -32768.5 becomes -32768 and fits.
    EXPECT_EQ(FailureNumber([&] { (void)ToInt16(c.value); }), c.fits16 ? -1 : failure::kOverflow) << c.value;
    EXPECT_EQ(FailureNumber([&] { (void)ToInt32(c.value); }), c.fits32 ? -1 : failure::kOverflow) << c.value;
  }
}

TEST(WholeNumbers, DigitText) {
  EXPECT_EQ(DigitText(0, true), "0");
  EXPECT_EQ(DigitText(-999, true), "-999");
  EXPECT_EQ(DigitText(1234567, false), "1234567");
  EXPECT_EQ(DigitText(1234567, true), "1,234,567");
  // The smallest value has no positive counterpart in long long, so negating it before taking the
  // digits would overflow.
  EXPECT_EQ(DigitText(std::numeric_limits<long long>::min(), true), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace quilop
