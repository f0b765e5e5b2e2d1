// The reports menu: the day's takings, the sales by product on the screen
// and on the printer, deleting a day's data and the list of sale days.
// Then the same figures for all the festival's tills, from the central
// store: the takings, the sales by product on the screen and on the
// printer. All but the list of sale days are for supervisors; every user
// who reached the menu may list the days with sales.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Runs the menu on INTER.MNU until Esc. The print window is rows 3 to 25
// while it runs (the sales by product on the screen gives it back the whole
// screen, and it stays so until the menu is left) and the whole screen
// afterwards.
void ReportsMenu(Desk& desk);

}  // namespace quilop
