// The colour pairs every screen of the program is painted in.
#pragma once

#include "platform/terminal/screen.h"

namespace quilop::colors {

inline constexpr Colors kScreen{15, 0};    // full screens: bright white on black
inline constexpr Colors kBox{0, 7};        // boxes, prompts and forms: black on light grey
inline constexpr Colors kPlain{7, 0};      // light grey on black: the screen left at the end
inline constexpr Colors kHighlight{0, 15}; // black on white: the "Non trovato" box

}  // namespace quilop::colors
