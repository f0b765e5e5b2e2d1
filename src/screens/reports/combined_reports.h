// The festival's combined figures at any till: the takings of all tills
// for a day and their sales by product on the screen or on the printer,
// from the central store. Each is headed by the tills counted, with how
// far each one is behind, and an incomplete figure carries the word
// INCOMPLETO beside its total; the figures themselves are laid out exactly
// as one till's reports lay out its own day (report_listing.h).
//
// A till with no central store says so in a box; a central store out of
// reach says so in a box with its reason. Nothing is written to the data
// folder but the work table the sales by product is listed from, made and
// deleted as one till's report does.
#pragma once

#include "desk/desk.h"
#include "screens/reports/sales_by_product.h"

namespace quilop {

void AllTillsTakings(Desk& desk);
void AllTillsSalesByProduct(Desk& desk, ReportTo to);

}  // namespace quilop
