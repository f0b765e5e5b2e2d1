// The notice every screen raises: a message over "Premere un tasto" in a
// box on row 12, a wait for any key, and the screen put back.
#pragma once

#include <string_view>

#include "platform/terminal/console.h"
#include "toolkit/windows/saved_screen.h"

namespace quilop {

inline constexpr char kPressAKey[] = "Premere un tasto";

// The box in the current colours over a copy of the screen kept where
// `where` says (page 1 unless a pop-up below already uses it); waits for a
// key and restores the screen.
void Notice(Console& con, std::string_view message, ScreenCopy where = ScreenCopy::kPage1);

}  // namespace quilop
