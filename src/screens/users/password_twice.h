// The password asked twice, until both entries are the same.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/console.h"

namespace quilop {

// Asks with the first prompt, then with the second, again and again with
// no message until the two entries are identical (letter case included);
// returns the entry as AskPassword gives it.
std::string AskPasswordTwice(Console& con, std::string_view first, std::string_view second);

}  // namespace quilop
