// The sales of one festival day per product: quantity and takings of each
// code, in code order, with the day's total, on the screen (22 products a
// page) or on the printer. The figures are gathered in the work table
// DayName.TMP, made afresh by each run and deleted at its end.
#pragma once

#include "desk/desk.h"

namespace quilop {

enum class ReportTo { kScreen, kPrinter };

void SalesByProduct(Desk& desk, ReportTo to);

}  // namespace quilop
