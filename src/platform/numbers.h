// Whole-number rounding and digit grouping shared by the console's picture
// masks and the formatting helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilop {

// The number at the start of a text, 0 when there is none. Blanks, tabs, CR
// and LF anywhere are ignored; an optional sign, digits, "." and decimals,
// and an exponent (E or D, either case) are read up to the first character
// that does not fit: "1.500" is 1.5, "1,500" is 1, "10 000" is 10000.
double NumberValue(std::string_view text);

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
