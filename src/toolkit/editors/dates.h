// The date editor for the working day. Dates are shown and stored as
// "gg-mm-aaaa"; which of them are real dates is the calendar's rule
// (platform/calendar.h).
#pragma once

#include <string>

#include "platform/terminal/console.h"

namespace quilop {

// Edits a date in the template "<  -  -    >" at (row, column) to
// (row, column + 11). On return date holds a valid date as shown on the
// screen (ten characters) or "", exit_key the ending key ("" for Enter).
void EditDate(Console& con, int column, int row, std::string& date, std::string& exit_key);

}  // namespace quilop
