// The takings of one festival day: the day is asked, its day sales file
// read whole, and the total shown in lire until a key is pressed.
#pragma once

#include "desk/desk.h"

namespace quilop {

// A day without a day sales file shows 0, and is left with an empty one:
// the opening creates it, as the sales screen's would.
void DailyTakings(Desk& desk);

}  // namespace quilop
