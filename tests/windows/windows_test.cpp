/*
 * Checks, through windows/windows.h, that a two-line message box has the right frame, text
 * positions and colours, and leaves the rows around it alone.
 */
#include "windows/windows.h"

#include "platform/cp437.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::ScriptedConsole;

TEST(MessageBox2, WorkedExampleAccessDenied) {
  ScriptedConsole s;
  s.con.SetColors(0, 7);
  // The 16-character line starts in column 32, (80 - 16) / 2, and the frame leaves one blank
  // before it and two after it, from column 30 to 50.
  MessageBox2(s.con, 12, "Accesso negato", "Premere un tasto");
  const std::string blank(80, ' ');
  EXPECT_EQ(s.Row(8), blank);
  EXPECT_EQ(s.Row(9), Padded("                             ╔═══════════════════╗"));
  EXPECT_EQ(s.Row(10), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(11), Padded("                             ║  Accesso negato   ║"));
  EXPECT_EQ(s.Row(12), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(13), Padded("                             ║ Premere un tasto  ║"));
  EXPECT_EQ(s.Row(14), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(15), Padded("                             ╚═══════════════════╝"));
  EXPECT_EQ(s.Row(16), blank);
  // The whole box is black on light grey, the rest untouched.
  EXPECT_EQ(s.con.ScreenColor(9, 30), 0x70);
  EXPECT_EQ(s.con.ScreenColor(15, 50), 0x70);
  // Column 51 is just past the right edge and keeps the colour it had.
  EXPECT_EQ(s.con.ScreenColor(15, 51), 0x07);
}

}  // namespace
}  // namespace quilop
