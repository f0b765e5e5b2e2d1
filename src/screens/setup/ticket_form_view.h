// The ticket form as its file holds it, for the organiser to check.
#pragma once

#include "desk/desk.h"

namespace quilop {

// Setup choice 6: the lines of TIcKET.FRM on rows 2 to 24 (scrolling there
// when the form is longer), then "Premere un tasto" and a wait for a key.
// A missing file is said in a line instead. Leaves the print window on the
// whole screen.
void ShowTicketForm(Desk& desk);

}  // namespace quilop
