// quilop: the cash desk. Takes no arguments but --help and --version (which
// are answered without touching the terminal or any file); everything it
// reads and writes lives in the current directory, the data folder.
//
// Exit codes (desk/error_trap.h): 0 after Esc on the main menu, 1 when the
// terminal cannot be taken over, 2 after "Errore non controllato N.", 3 when
// the login refused the user, 4 after U in the retry box, 5 when the
// terminal went away while the program ran, 6 when another desk is using the
// data folder, 7 for any other argument (nothing touched).
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "desk/desk.h"
#include "desk/error_trap.h"
#include "program/program.h"
#include "records/central/figures.h"
#include "records/central/settings.h"
#include "records/central/shipper.h"
#include "records/desk_files.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/terminal/console.h"
#include "platform/failure.h"
#include "platform/storage/folder_lock.h"
#include "platform/terminal/raw_terminal.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

// What the desk says on its standard output or error, through the C
// library: no C++ stream is made in quilop, since the first one sets up
// every locale facet of the C++ library (iostreams alone cost the desk a
// few hundred KB of memory it never uses).
void Say(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

constexpr char kHelp[] =
    "Uso: quilop\n"
    "\n"
    "La cassa della festa: va avviata nella cartella dei dati (preparata da\n"
    "quilop-init), in un terminale di almeno 80 x 25. Non prende argomenti: tutto\n"
    "quello che legge e scrive sta nella cartella corrente.\n"
    "\n"
    "  --help      questo aiuto\n"
    "  --version   la versione del programma\n"
    "\n"
    "Esce con 0 dopo Esc sul menu principale, 1 se non può usare il terminale,\n"
    "2 dopo \"Errore non controllato N.\", 3 se l'accesso è stato rifiutato, 4 dopo\n"
    "U nel riquadro della stampante, 5 se il terminale si è perso, 6 se un'altra\n"
    "cassa usa la cartella, 7 con altri argomenti. Altro: man quilop.\n";

// --help and --version are answered here, anything else refused; returns
// the exit code when the program is to end at once.
std::optional<int> ReadCommandLine(int argc, char** argv) {
  using namespace quilop;
  std::string refused;
  const auto line = command_line::Parse("quilop", argc, argv, {}, refused);
  Say(stderr, refused);
  if (line && line->help) {
    Say(stdout, kHelp);
    return exit_code::kNormal;
  }
  if (line && line->version) {
    Say(stdout, command_line::VersionText("quilop"));
    return exit_code::kNormal;
  }
  if (line && line->operands.empty()) return std::nullopt;
  if (line) Say(stderr, "quilop: non vuole argomenti (" + line->operands[0] + "): si avvia nella cartella dei dati\n");
  Say(stderr, "Provare: quilop --help\n");
  return exit_code::kWrongUsage;
}

// The data folder's lock into `lock`; when it cannot be had, one line on
// standard error and the exit code to end with.
int LockForTheRun(std::optional<quilop::FolderLock>& lock) {
  using namespace quilop;
  try {
    lock = LockDataFolder();
  } catch (const Failure& f) {
    Say(stderr, "quilop: non posso bloccare la cartella dei dati: errore " + std::to_string(f.number()) + "\n");
    return exit_code::kFailure;
  }
  if (lock) return exit_code::kNormal;
  Say(stderr, "quilop: un'altra cassa sta già usando questa cartella dei dati\n");
  return exit_code::kFolderInUse;
}

// The shipper of a till that belongs to a festival. Settings that cannot be
// read stop nothing: the till sells on alone, and the status file says why
// nothing is shipped.
void StartShipper(std::unique_ptr<quilop::central::ShipWatch>& watch,
                  std::unique_ptr<quilop::central::ShipperThread>& shipper,
                  std::unique_ptr<quilop::central::Festival>& festival) {
  using namespace quilop;
  std::optional<central::Connect> connect;
  try {
    connect = central::LoadConnect();
  } catch (const Failure& f) {
    central::ShipStatus status;
    status.state = "local";
    status.reason = f.what();
    try {
      central::WriteShipStatus(status);
    } catch (const Failure&) {
    }
    return;
  }
  if (!connect) return;
  watch = std::make_unique<central::ShipWatch>();
  shipper = std::make_unique<central::ShipperThread>(connect->options, *watch);
  festival = std::make_unique<central::Festival>(connect->options, watch.get());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quilop;
  if (const std::optional<int> code = ReadCommandLine(argc, argv)) return *code;
  // A limit on the size of files (ulimit -f) would have the system kill the
  // desk with SIGXFSZ in the middle of a write, the terminal left raw;
  // ignored, the write fails with EFBIG, which the desk takes as a full disk.
  ::signal(SIGXFSZ, SIG_IGN);
  // One desk per data folder for the whole run: two desks on one catalogue
  // overwrite each other's rows. Taken before the terminal and before
  // anything is written, so a second desk leaves both as they were.
  std::optional<FolderLock> folder_lock;
  if (const int code = LockForTheRun(folder_lock); code != exit_code::kNormal) return code;

  // A till of a festival (CENTRAL.CFG in the folder) ships its closed lines
  // on a thread of its own for the whole run; a lone till starts nothing.
  std::unique_ptr<central::ShipWatch> ship_watch;
  std::unique_ptr<central::ShipperThread> shipper;
  std::unique_ptr<central::Festival> festival;
  StartShipper(ship_watch, shipper, festival);

  std::unique_ptr<TerminalFrontEnd> terminal;
  try {
    terminal = std::make_unique<TerminalFrontEnd>();
  } catch (const std::runtime_error& e) {
    Say(stderr, std::string("quilop: ") + e.what() + "\n");
    return exit_code::kNoTerminal;
  }

  int code = exit_code::kNormal;
  RunEnd how;
  {
    Console con(*terminal);
    SystemClock clock;
    ErrorTrap trap(con);
    // The disk and the printers as the system has them: chosen here, once,
    // for the whole run.
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    desk.ship = ship_watch.get();
    desk.festival = festival.get();
    // The combined reports of a festival's till (its "Rete" cells come
    // from desk.ship).
    std::optional<central::StoreFigures> figures;
    if (ship_watch) {
      try {
        if (std::optional<central::Connect> connect = central::LoadConnect()) {
          figures.emplace(std::move(*connect));
          desk.central = &*figures;
        }
      } catch (const Failure&) {
        // Settings that went bad since the shipper read them: the combined
        // reports say there is no central store.
      }
    }
    try {
      code = RunToEnd(desk, trap, &how);
    } catch (const TerminalLost&) {
      // Nobody is left to read a message on the screen; what was stored
      // is on disk already, and unwinding has closed every table.
      code = exit_code::kTerminalLost;
    }
    // The terminal shows the last page it was given once it is restored:
    // make that the final one ("Accesso negato", the error line...).
    con.Show();
  }
  terminal.reset();
  // The screen left on the terminal shows only the failure's number; what
  // the organiser needs to put it right goes below it.
  std::error_code ec;
  const std::string note = EndNote(how, std::filesystem::current_path(ec).string());
  Say(stderr, note);
  return code;
}
