/*
 * Sounds a two-tone warning and waits on the keyboard for any key, a yes or no, or the closing of
 * a refusal box.
 */
#include "toolkit/windows/prompts.h"

#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"

namespace quilop {

void Beep(Console& con) {
  con.PlayTone(230, 2);
  con.PlayTone(180, 5);
}

void WaitKey(Console& con) { (void)con.NextKey(); }

bool AskYesNo(Console& con) {
  for (;;) {
    std::string k = con.NextKey();
    // Also keeps k[0] from reading an empty string.
    if (k.size() != 1) continue;
    char c = k[0];
    if (c == 'S' || c == 's') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

void AccessDenied(Console& con) {
  con.SetColors(colors::kBox);
  Notice(con, "Accesso negato");
}

}  // namespace quilop
