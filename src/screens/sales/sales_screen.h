// The sales screen: where a cashier sells, for ten hours at a time, mostly
// on the numeric keypad. The cashier confirms the festival day, then types
// quantities and product codes; "SOM" adds a free line with a typed
// description and price, "999" closes the receipt (paid amount, change,
// printed receipt). PgUp, PgDn, Up, Down, F7, F3, F10 and End act on the
// receipt in progress (sale_keys.cpp). Every line is on the disk before the
// screen shows it, and before the next key is read.
#pragma once

#include "desk/desk.h"
#include "platform/storage/slot_file.h"

namespace quilop {

// Runs the sales screen until the cashier leaves it with End (or at once,
// after the date, when the catalogue is empty). The day sales file is
// reached through desk.files.
void SalesScreen(Desk& desk);
// The same with the day's files reached through `files` instead (a test
// counts its syncs or makes its writes fail).
void SalesScreen(Desk& desk, FileEnv& files);

}  // namespace quilop
