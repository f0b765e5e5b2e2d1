// A test program: draws a screen with everything the terminal must show
// right (a double frame, the shades, accented letters, control code glyphs,
// the sixteen colours) through the console and the terminal front end, and
// waits for a key. Then, by the key:
//   a   aborts (SIGABRT), s   crashes (SIGSEGV): the terminal must still be
//       put back;
//   b   beeps and waits for another key;
//   any other key ends normally with a last page "Arrivederci" (row 12),
//       which must stay readable on the normal screen afterwards.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/terminal/console.h"
#include "platform/cp437.h"
#include "platform/terminal/terminal_front_end.h"

using quilop::Console;
using quilop::operator""_cp;

namespace {

void Draw(Console& con) {
  con.SetColors(15, 0);
  con.ClearWindow();
  con.SetColors(14, 1);
  con.MoveCursor(2, 10);
  con.PutText("\xc9" + std::string(58, '\xcd') + "\xbb");
  for (int row = 3; row <= 8; ++row) {
    con.MoveCursor(row, 10);
    con.PutText("\xba" + std::string(58, ' ') + "\xba");
  }
  con.MoveCursor(9, 10);
  con.PutText("\xc8" + std::string(58, '\xcd') + "\xbc");
  con.MoveCursor(4, 12);
  con.PutText("Prova dello schermo"_cp);
  con.MoveCursor(5, 12);
  con.PutText("Caffè, città, più, lunedì, perché"_cp);
  con.MoveCursor(6, 12);
  con.PutText("\xb0\xb0\xb0\xb1\xb1\xb1\xb2\xb2\xb2\xdb\xdb\xdb");
  con.MoveCursor(7, 12);
  con.PutText(std::string("\x01\x02\x03\x10\x11\x18\x19\x1a\x1b\x7f", 10));
  // One cell of each background, then of each foreground on black.
  for (int c = 0; c < 16; ++c) {
    con.SetColors(c == 15 ? 0 : 15, c);
    con.MoveCursor(12, 1 + 2 * c);
    con.PutText(std::string(1, static_cast<char>('A' + c)) + " ");
    con.SetColors(c, 0);
    con.MoveCursor(13, 1 + 2 * c);
    con.PutText(std::string(1, static_cast<char>('a' + c)));
  }
  con.SetColors(0, 7);
  con.MoveCursor(25, 1);
  con.PutText(" Premere un tasto " + std::string(61, ' ') + "\xdb");  // to the last cell
  con.SetColors(15, 0);
  con.MoveCursor(20, 30, true, 6, 7);
}

}  // namespace

int main() {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  quilop::TerminalFrontEnd terminal;
  Console con(terminal);
  Draw(con);
  for (;;) {
    const std::string key = con.NextKey();
    if (key == "a") std::abort();
    if (key == "s") std::raise(SIGSEGV);
    if (key == "b") {
      con.PlayTone(230, 2);
      con.PlayTone(180, 5);
      continue;
    }
    break;
  }
  con.SetColors(15, 0);
  con.ClearWindow();
  con.MoveCursor(12, 35);
  con.PutText("Arrivederci");
  con.Show();
  return 0;
}
