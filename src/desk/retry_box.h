// The retry box: a line saying what is not ready (or full) and "Riprovare o
// Uscire? (R/U)", over a saved copy of the screen. The error trap shows it
// for a device that is not ready, the sales screen for a full disk; both
// then repeat the retry unit that failed (platform/retry.h) after R.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/terminal/console.h"
#include "toolkit/windows/saved_screen.h"

namespace quilop {

struct RetryBox {
  std::string_view message;  // code page 437
  // Where the screen under the box is kept: page 2 for the error trap (page
  // 1 may hold a pop-up's screen), a private copy where the box may come up
  // in the middle of a prompt that holds page 1.
  ScreenCopy copy = ScreenCopy::kPage2;
  // The box's colours, set once the screen is saved, and the colours
  // before put back after R; none: the colours the screen was using.
  std::optional<Colors> colors = std::nullopt;
  // The question under the message: what R and U do, when U does not end
  // the program (a station's ticket left unprinted). Empty: "Riprovare o
  // Uscire? (R/U)".
  std::string_view question = {};
};

// Shows the box and waits for R or U in either case, ignoring every other
// key. Returns on R, the screen as it was. On U runs quit with the box still
// up; quit must throw (ProgramEnd, or the failure the box was about).
void AskRetryOrQuit(Console& con, const RetryBox& box, const std::function<void()>& quit);

}  // namespace quilop
