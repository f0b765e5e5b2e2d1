// The two setup commands that edit the settings in memory; the setup menu
// writes them to QUILOP.CFG when it is left.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Setup choice 7: edits PrinterName in a box; any ending key but Enter
// keeps the old value, and so does a name the printer-name rule refuses
// (records/printer_name_rule.h), after a notice saying why.
void EditPrinterName(Desk& desk);
// Setup choice 8: edits FestivalName the same way.
void EditFestivalName(Desk& desk);

}  // namespace quilop
