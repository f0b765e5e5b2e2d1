// AskDay: the prompt for the festival day that the sales screen and the
// reports work on.
#pragma once

#include <string>

#include "desk/desk.h"

namespace quilop {

// Asks for (or confirms) the festival day, proposing `date` (gg-mm-aaaa);
// only Enter on a valid date ends it. On return date holds the confirmed
// date; the result is its DayName, "ggmmaa".
std::string AskDay(Desk& desk, std::string& date);

}  // namespace quilop
