// A line typed at the terminal without being shown, for a password asked
// by a command-line tool (quilop-init, quilop-central, quilop-office).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quilop {

// One line of standard input without its line end ("\n" or "\r\n"); the
// last line counts without one. Nothing at the end of input.
std::optional<std::string> ReadInputLine();

// The prompt on standard error, then one line as ReadInputLine. When
// standard input is a terminal, what is typed is not shown (the line end
// is, so the next text starts on a line of its own), and a signal that
// ends the program meanwhile (INT, TERM, HUP, QUIT; not one ignored) gives
// the terminal its echo back first.
std::optional<std::string> AskHidden(std::string_view prompt);

}  // namespace quilop
