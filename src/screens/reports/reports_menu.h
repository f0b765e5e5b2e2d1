// The reports menu: the day's takings, the sales by product on the screen
// and on the printer, deleting a day's data and the list of sale days.
#pragma once

namespace quilop {

inline constexpr char kReportsMenuFile[] = "INTER.MNU";

}  // namespace quilop
