// quilop-keys: for whoever sets up a till. Shows, one a line, the code the
// cash desk receives for each key pressed, read through the same terminal
// mode and key decoder: "0 146" for Ctrl+Ins, "13" for Enter. A key that
// shows nothing does not reach the program (the terminal keeps it). Three
// Esc in a row end it.
//
// Exit codes: 0 after three Esc (or --help, --version), 1 when the
// terminal went away or failed, 2 when not run in a terminal or given
// anything but --help or --version.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "platform/command_line.h"

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/raw_terminal.h"

namespace {

constexpr char kHelp[] =
    "Uso: quilop-keys\n"
    "\n"
    "Mostra, uno per riga, il codice che la cassa riceve per ogni tasto premuto,\n"
    "letto come lo legge la cassa: \"0 146\" per Ctrl+Ins, \"13\" per Invio. Un tasto\n"
    "che non mostra nulla non arriva al programma (lo tiene il terminale).\n"
    "Tre Esc di fila per finire. Va avviato in un terminale (docs/keys.md).\n"
    "\n"
    "  --help      questo aiuto\n"
    "  --version   la versione del programma\n"
    "\n"
    "Esce con 0 dopo i tre Esc, 1 se il terminale si è perso, 2 fuori da un\n"
    "terminale o con altri argomenti.\n";

}  // namespace

int main(int argc, char** argv) {
  using quilop::RawTerminal;
  // Answered before the terminal is looked at.
  const auto line = quilop::command_line::Parse("quilop-keys", argc, argv, {}, std::cerr);
  if (line && line->help) {
    std::cout << kHelp;
    return 0;
  }
  if (line && line->version) {
    std::cout << quilop::command_line::VersionText("quilop-keys");
    return 0;
  }
  if (!line || !line->operands.empty()) {
    if (line) std::cerr << "quilop-keys: non vuole argomenti (" << line->operands[0] << ")\n";
    std::cerr << "Provare: quilop-keys --help\n";
    return 2;
  }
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
