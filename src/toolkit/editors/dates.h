// Dates: the date editor for the working day and the calendar helpers.
// Dates are shown and stored as "gg-mm-aaaa"; the platform gives its date
// month first, and SwapDayMonth turns one form into the other.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/console.h"

namespace quilop {

// Edits a date in the template "<  -  -    >" at (row, column) to
// (row, column + 11). On return date holds a valid date as shown on the
// screen (ten characters) or "", exit_key the ending key ("" for Enter).
void EditDate(Console& con, int column, int row, std::string& date, std::string& exit_key);

// True for a real date between 01-01-1753 and 31-12-2078 ("gg-mm-aaaa",
// blanks inside a part skipped).
bool IsValidDate(std::string_view text);

// The Italian weekday name of a month-first date ("06-24-1995" -> "Sabato"),
// code page 437; "" when it cannot be computed.
std::string WeekdayName(std::string_view month_first_date);

// Characters 4-5, a dash, 1-2, a dash, 7-10: mm-dd-yyyy <-> dd-mm-yyyy.
std::string SwapDayMonth(std::string_view text);

}  // namespace quilop
