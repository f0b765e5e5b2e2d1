// Number and text formatting: amounts are whole lire shown with thousands
// separators on receipts and reports, and as plain number texts in messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/numbers.h"  // NumberValue, RoundHalfEven, ToInt16, ToInt32

namespace quilop {

// "-" for a negative number, else one blank, then the digits: 7 -> " 7".
std::string NumberText(long long value);
// NumberText without its leading blank: 7 -> "7", -7 -> "-7".
std::string Digits(long long value);
// The digits with a comma between groups of three: -1234 -> "-1,234". Takes
// 64 bits, so a day's takings past the 32-bit range show whole.
std::string FormatThousands(std::int64_t value);
// The text right-aligned in width; cut to its first width characters when
// as long or longer.
std::string PadLeft(std::string_view text, int width);
// Prints the text so its last character is in column 79, with a line end.
void RightText(Console& con, int row, std::string_view text);

}  // namespace quilop
