// The program's spine: start-up (loading text, configuration, login) and the
// main menu loop with its level gates and dispatch.
#pragma once

#include "desk/desk.h"
#include "desk/error_trap.h"

namespace quilop {

// Runs the program on a desk whose error trap is installed; returns when the
// user leaves the main menu (the screen then light grey on black and clear).
// Failures and ProgramEnd travel out.
void RunProgram(Desk& desk);

// RunProgram up to any of its ends (RunTrapped in error_trap.h): a failure
// or a fault of the program goes to trap.Unexpected, and every end comes
// back as the exit code of error_trap.h, with the details in *how when it
// is given. By the time it returns the stack has unwound, so every file
// and table is closed.
int RunToEnd(Desk& desk, ErrorTrap& trap, RunEnd* how = nullptr);

// What to say on standard error once the terminal is back after that end,
// in the data folder `folder` ("" for nothing): which file was missing and
// how a folder is prepared, or what a fault of the program said.
std::string EndNote(const RunEnd& end, const std::string& folder);

}  // namespace quilop
