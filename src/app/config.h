// Reading and writing the configuration, the two setup commands that edit
// it, and AskDay, the prompt for the festival day.
#pragma once

#include <string>

#include "app/desk.h"

namespace quilop {

// Reads QUILOP.CFG into desk.config; a missing or short file gives blanks.
void ReadConfig(Desk& desk);
// Replaces QUILOP.CFG atomically with desk.config.
void WriteConfig(const Desk& desk);

// Setup choice 7: edits PrinterName in a box; any ending key but Enter
// keeps the old value.
void EditPrinterName(Desk& desk);
// Setup choice 8: edits FestivalName the same way.
void EditFestivalName(Desk& desk);

// Asks for (or confirms) the festival day, proposing `date` (gg-mm-aaaa);
// only Enter on a valid date ends it. On return date holds the confirmed
// date; the result is its DayName, "ggmmaa".
std::string AskDay(Desk& desk, std::string& date);

}  // namespace quilop
