// Whole-number rounding and digit grouping shared by the console's picture
// masks and the formatting helpers.
#pragma once

#include <cstdint>
#include <string>

namespace quilop {

// Rounds to the nearest whole number, halves to the even one
// (0.5 gives 0, 1.5 gives 2, 2.5 gives 2).
double RoundHalfEven(double value);

// The rounded value as a 16-bit or 32-bit whole number; a value outside the
// type's range (or not a number) fails with kOverflow.
std::int16_t ToInt16(double value);
std::int32_t ToInt32(double value);

// The decimal digits of a whole number, "-" in front when negative, with a
// comma between groups of three digits counted from the right when grouped.
std::string DigitText(long long value, bool grouped);

}  // namespace quilop
