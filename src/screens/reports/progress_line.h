// The progress line the reports show while they read a day: "Record  n su
// count" centred on row 13, the empty second line of their box.
#pragma once

#include "platform/terminal/console.h"
#include "records/day_figures.h"

namespace quilop {

inline constexpr int kProgressRow = 13;

// The progress the day figures report, drawn on the console and offered to
// the front end (which shows it a few times a second at most).
DayProgress ProgressLine(Console& con);

}  // namespace quilop
