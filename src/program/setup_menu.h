// The setup menu: the users, the ticket form, the printer and festival names.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Main menu choice 4, for levels 1 and 2. Runs SETUP.MNU until Esc with
// USERS.DAT open the whole time; every command that changes something needs
// level 2 (otherwise "Accesso negato"). On the way out the settings are
// written to QUILOP.CFG, changed or not. Rows 1 and 2 of the main menu stay
// in view above the setup screens until a command hands the whole screen
// back (the ticket form, the list of users, deleting all users).
void SetupMenu(Desk& desk);

}  // namespace quilop
