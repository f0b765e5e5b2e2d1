// The setup commands of the kitchen and the bar: the stations with their
// printers (REPARTI.TXT), and each product's station and portions for the
// day (PRODOTTI.TXT). Each change is written at once, whole.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Setup choice 9: the list of stations; a name typed adds that station or
// changes its printer (checked by the printer-name rule, and never the
// receipts' own printer file), an empty printer takes it away after S/N.
void EditStations(Desk& desk);

// Setup choice 10: a product code typed, then its station (one of the list,
// empty for none) and its portions for the day (empty: no limit; 0: sold
// out). Esc in a field leaves that product as it was.
void EditProductStations(Desk& desk);

}  // namespace quilop
