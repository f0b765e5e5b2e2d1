// quilop-keys: for whoever sets up a till. Shows, one a line, the code the
// cash desk receives for each key pressed, read through the same terminal
// mode and key decoder: "0 146" for Ctrl+Ins, "13" for Enter. A key that
// shows nothing does not reach the program (the terminal keeps it). Three
// Esc in a row end it.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/raw_terminal.h"

int main() {
  using quilop::RawTerminal;
  if (!RawTerminal::IsTerminal()) {
    std::fputs(
        "quilop-keys va avviato in un terminale. / quilop-keys must be run in a terminal.\n",
        stderr);
    return 2;
  }
  try {
    RawTerminal terminal(RawTerminal::Options{.full_screen = false});
    // Output processing is off: lines end in CR LF.
    terminal.Write(
        "Premere i tasti: per ognuno il codice che il programma riceve.\r\n"
        "Tre Esc di fila per finire. / Press keys to see their codes; three Esc to quit.\r\n");
    int escapes = 0;
    while (escapes < 3) {
      const std::string key = terminal.ReadKey(60'000);
      terminal.TakeResize();
      if (key.empty()) continue;
      terminal.Write(quilop::KeyCodesText(key) + "\r\n");
      escapes = key == "\x1b" ? escapes + 1 : 0;
    }
  } catch (const quilop::TerminalLost&) {
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quilop-keys: %s\n", e.what());
    return 1;
  }
  return 0;
}
