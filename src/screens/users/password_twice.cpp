/*
 * Compares two entries and starts over from the first prompt on a mismatch; two blank entries
 * match too.
 */
#include "screens/users/password_twice.h"

#include "toolkit/editors/editors.h"

namespace quilop {

std::string AskPasswordTwice(Console& con, std::string_view first, std::string_view second) {
  for (;;) {
    std::string p1 = AskPassword(con, first);
    if (AskPassword(con, second) == p1) return p1;
  }
}

}  // namespace quilop
