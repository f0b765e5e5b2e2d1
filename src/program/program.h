// The program's spine: start-up (loading text, configuration, login) and the
// main menu loop with its level gates and dispatch.
#pragma once

#include "desk/desk.h"
#include "desk/error_trap.h"

namespace quilop {

inline constexpr char kMainMenuFile[] = "QUILOP.MNU";

// Runs the program on a desk whose error trap is installed; returns when the
// user leaves the main menu (the screen then light grey on black and clear).
// Failures and ProgramEnd travel out.
void RunProgram(Desk& desk);

// RunProgram up to any of its ends: a failure goes to trap.Unexpected, and
// every end comes back as the exit code of error_trap.h. By the time it
// returns the stack has unwound, so every file and table is closed.
int RunToEnd(Desk& desk, ErrorTrap& trap);

}  // namespace quilop
