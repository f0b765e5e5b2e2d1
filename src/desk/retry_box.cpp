/*
 * Holds the program in a two-key question over a saved screen: R leaves the loop, U hands control
 * to the caller's quit.
 */
#include "desk/retry_box.h"

#include <string>

#include "toolkit/windows/windows.h"

namespace quilop {
namespace {
constexpr char kRetryOrQuit[] = "Riprovare o Uscire? (R/U)";
}  // namespace

void AskRetryOrQuit(Console& con, const RetryBox& box, const std::function<void()>& quit) {
  const Colors before{con.Foreground(), con.Background()};
  SavedScreen saved(con, box.copy);
  if (box.colors) con.SetColors(*box.colors);
  MessageBox2(con, 12, box.message, box.question.empty() ? std::string_view(kRetryOrQuit) : box.question);
  for (;;) {
    const std::string k = con.NextKey();
    if (k.size() != 1) continue;  // extended keys never mean R or U
    const char c = k[0];
    if (c == 'r' || c == 'R') break;
    // The way out is the exception from quit; if it returned, the loop would wait for another key.
    if (c == 'u' || c == 'U') quit();
  }
  saved.Restore();
  if (box.colors) con.SetColors(before);
}

}  // namespace quilop
