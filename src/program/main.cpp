// quilop: the cash desk. Takes no arguments; everything it reads and writes
// lives in the current directory, the data folder.
//
// Exit codes (desk/error_trap.h): 0 after Esc on the main menu, 1 when the
// terminal cannot be taken over, 2 after "Errore non controllato N.", 3 when
// the login refused the user, 4 after U in the printer box, 5 when the
// terminal went away while the program ran, 6 when another desk is using the
// data folder.
#include <signal.h>

#include <filesystem>
#include <iostream>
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
#include "platform/terminal/console.h"
#include "platform/failure.h"
#include "platform/storage/folder_lock.h"
#include "platform/terminal/raw_terminal.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

// The data folder's lock into `lock`; when it cannot be had, one line on
// standard error and the exit code to end with.
int LockForTheRun(std::optional<quilop::FolderLock>& lock) {
  using namespace quilop;
  try {
    lock = LockDataFolder();
  } catch (const Failure& f) {
    std::cerr << "quilop: non posso bloccare la cartella dei dati: errore " << f.number() << "\n";
    return exit_code::kFailure;
  }
  if (lock) return exit_code::kNormal;
  std::cerr << "quilop: un'altra cassa sta già usando questa cartella dei dati\n";
  return exit_code::kFolderInUse;
}

// The shipper of a till that belongs to a festival. Settings that cannot be
// read stop nothing: the till sells on alone, and the status file says why
// nothing is shipped.
void StartShipper(std::unique_ptr<quilop::central::ShipWatch>& watch,
                  std::unique_ptr<quilop::central::ShipperThread>& shipper) {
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
}

}  // namespace

int main() {
  using namespace quilop;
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
  StartShipper(ship_watch, shipper);

  std::unique_ptr<TerminalFrontEnd> terminal;
  try {
    terminal = std::make_unique<TerminalFrontEnd>();
  } catch (const std::runtime_error& e) {
    std::cerr << "quilop: " << e.what() << "\n";
    return exit_code::kNoTerminal;
  }

  int code = exit_code::kNormal;
  RunEnd how;
  {
    Console con(*terminal);
    SystemClock clock;
    ErrorTrap trap(con);
    Desk desk(con, clock, trap);
    desk.ship = ship_watch.get();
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
  if (!note.empty()) std::cerr << note;
  return code;
}
