/*
 * Checks the escape sequences that set a terminal up and put it back. ModesOn and ModesOff build
 * both strings from the same TerminalModes flags, so most tests need no terminal and only search
 * or compare text; the last one constructs a real front end and expects it to refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/raw_terminal.h"
#include "platform/terminal/terminal_front_end.h"

namespace quilop {
namespace {

// Each mode switched on has its switch off, and they come off in the
// reverse order.
TEST(TerminalModes, OffUndoesOnInReverse) {
  // Listed in the order they are switched on, so the loop expects positions to rise in the on
  // string and fall in the off string.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"\x1b[?1049h", "\x1b[?1049l"},
      {"\x1b[?1036h", "\x1b[?1036l"},
      {"\x1b[>4;1m", "\x1b[>4m"},
      {"\x1b=", "\x1b>"},  // the keypad in application mode, and numeric again
      {"\x1b[>1u", "\x1b[<u"},
      {"\x1b[?7l", "\x1b[?7h"},
  };
  TerminalModes modes;
  modes.kitty = true;
  const std::string on = ModesOn(modes), off = ModesOff(modes);
  // Starting values that let the first pair pass: a match may be at position 0, and npos is above
  // any position found.
  std::size_t last_on = 0, last_off = std::string::npos;
  for (const auto& [start, end] : pairs) {
    const std::size_t at_on = on.find(start), at_off = off.find(end);
    // substr(1) drops the Esc byte, so a failure message prints the sequence as text instead of
    // acting on the terminal.
    ASSERT_NE(at_on, std::string::npos) << start.substr(1);
    ASSERT_NE(at_off, std::string::npos) << end.substr(1);
    EXPECT_GE(at_on, last_on) << start.substr(1);
    EXPECT_LT(at_off, last_off) << end.substr(1);
    last_on = at_on;
    last_off = at_off;
  }
  // Colours, cursor and its shape as the shell expects them.
  EXPECT_NE(off.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(off.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(off.find("\x1b[0 q"), std::string::npos);
  modes.kitty = false;
  EXPECT_EQ(ModesOn(modes).find("\x1b[>1u"), std::string::npos);
  EXPECT_EQ(ModesOff(modes).find("\x1b[<u"), std::string::npos);
}

TEST(TerminalModes, LinuxConsoleGetsOnlyWhatItUnderstands) {
  TerminalModes modes;
  modes.linux_console = true;
  EXPECT_EQ(ModesOn(modes), "\x1b[?7l");
  const std::string off = ModesOff(modes);
  EXPECT_EQ(off.find("\x1b[>"), std::string::npos);
  EXPECT_EQ(off.find("1049"), std::string::npos);
  EXPECT_NE(off.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(off.find("\x1b[?0c"), std::string::npos);  // its own default cursor
  EXPECT_NE(off.find("\x1b[2J"), std::string::npos);   // no alternate screen to leave
}

TEST(TerminalModes, LinePrintingProgramKeepsScreenAndWrap) {
  TerminalModes modes;
  modes.full_screen = false;
  const std::string on = ModesOn(modes), off = ModesOff(modes);
  // Compared whole, so neither the alternate screen nor the wrap switch can slip in.
  EXPECT_EQ(on, "\x1b[?1036h\x1b[>4;1m\x1b=");
  EXPECT_EQ(off, "\x1b>\x1b[>4m\x1b[?1036l");
}

TEST(TerminalFrontEnd, RefusesWhatIsNotATerminal) {
  // On a real terminal the constructor would not throw, so there is nothing to check.
  if (TerminalFrontEnd::IsTerminal()) GTEST_SKIP() << "run on a terminal";
  try {
    TerminalFrontEnd front_end;
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Il programma va avviato in un terminale"), std::string::npos);
    EXPECT_NE(message.find("The program must be run in a terminal"), std::string::npos);
  }
}

}  // namespace
}  // namespace quilop
