// The login: who is at the desk. Every attempt, granted or refused, adds one
// line to the access log History.LOG, on disk before the main menu shows.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Asks the name and (up to three times) the password. Returns with
// desk.current_user filled, or ends the program with "Accesso negato".
void Login(Desk& desk);

// Asks for the password of desk.current_user; true when given (or none set).
bool CheckPassword(Desk& desk);

}  // namespace quilop
