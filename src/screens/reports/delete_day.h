// Deleting a day's data: the day sales file and the receipt counter of the
// chosen day, after two S/N questions. The work table and the access log
// are not touched.
#pragma once

#include "desk/desk.h"

namespace quilop {

void DeleteDayData(Desk& desk);

}  // namespace quilop
