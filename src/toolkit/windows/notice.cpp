/*
 * Paints a two-line box over a saved screen and blocks for one key; scope exit restores.
 */
#include "toolkit/windows/notice.h"

#include "toolkit/windows/windows.h"

namespace quilop {

void Notice(Console& con, std::string_view message, ScreenCopy where) {
  SavedScreen saved(con, where);
  MessageBox2(con, 12, message, kPressAKey);
  (void)con.NextKey();
}

}  // namespace quilop
