// The list of the days with sales, as the reports menu shows it.
#pragma once

#include "platform/terminal/console.h"

namespace quilop {

// The days with sales: the receipt counters (*.NUM, one per day) listed in
// the print window, then "Premere un tasto" and a wait for a key.
void ListSaleDays(Console& con);

}  // namespace quilop
