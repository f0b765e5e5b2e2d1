// The program's spine: start-up (loading text, configuration, login) and the
// main menu loop with its level gates and dispatch.
#pragma once

#include "app/desk.h"

namespace quilop {

// Runs the program on a desk whose error trap is installed; returns when the
// user leaves the main menu (the screen then light grey on black and clear).
void RunProgram(Desk& desk);

}  // namespace quilop
