// The calendar: which "gg-mm-aaaa" texts are real dates, the weekday of a
// date and the swap between the platform's month-first date and the
// day-first form the desk shows and stores.
#pragma once

#include <string>
#include <string_view>

namespace quilop {

// True for a real date between 01-01-1753 and 31-12-2078 ("gg-mm-aaaa",
// blanks inside a part skipped).
bool IsValidDate(std::string_view text);

// The Italian weekday name of a month-first date ("06-24-1995" -> "Sabato"),
// code page 437; "" when it cannot be computed.
std::string WeekdayName(std::string_view month_first_date);

// Characters 4-5, a dash, 1-2, a dash, 7-10: mm-dd-yyyy <-> dd-mm-yyyy.
std::string SwapDayMonth(std::string_view text);

}  // namespace quilop
