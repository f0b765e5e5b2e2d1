// Small prompts every screen shares, needing only the console: the warning
// sound, the wait for a key, the S/N answer and the "Accesso negato" box.
#pragma once

#include "platform/terminal/console.h"

namespace quilop {

// A tone of 230 Hz for 2 ticks, then one of 180 Hz for 5 ticks.
void Beep(Console& con);

// Waits for any key, extended keys included, and discards it.
void WaitKey(Console& con);

// Waits for S or N in either letter case, ignoring every other key; true for
// S. Shows nothing: the caller has already asked the question.
bool AskYesNo(Console& con);

// The "Accesso negato" / "Premere un tasto" box over the saved screen; waits
// for a key and restores the screen. The colours stay black on light grey.
void AccessDenied(Console& con);

}  // namespace quilop
