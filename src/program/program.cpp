#include "program/program.h"

#include <string>

#include "desk/network_status.h"
#include "platform/cp437.h"
#include "program/setup_menu.h"
#include "records/config_record.h"
#include "records/desk_files.h"
#include "records/printer_name_rule.h"
#include "screens/products/archive.h"
#include "screens/reports/reports_menu.h"
#include "screens/sales/sales_screen.h"
#include "screens/users/login.h"
#include "toolkit/menus/menu.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

// Main menu choices.
constexpr int kLeave = 0;
constexpr int kSales = 1;
constexpr int kProducts = 2;
constexpr int kReports = 3;
constexpr int kSetup = 4;

constexpr char kPrinterSetAside[] = "Stampante non usata: ";

bool MayEnter(const Desk& desk) { return desk.current_user.access_level >= kLevelReadOnly; }

// A printer name from the settings that leads to one of the desk's own
// files would overwrite it at the first printout: it is not used (printing
// fails as with no printer set) and whoever starts the desk is told, so that
// a supervisor sets another one in the setup menu.
void SetAsideRefusedPrinter(Desk& desk) {
  const PrinterNameCheck check = CheckPrinterName(desk.config.printer_name.View());
  if (check.ok()) return;
  desk.config.printer_name.Clear();
  desk.con.SetColors(colors::kBox);
  Notice(desk.con, kPrinterSetAside + PrinterNameRefusal(check));
  desk.con.SetColors(colors::kScreen);
}

void StartUp(Desk& desk) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, 1, "Caricamento in corso, attendere...");
  // Output leaves only when the program waits for a key; this text is meant
  // to be seen while the tables open.
  con.Show();
  desk.config = desk.retry.Unit([] { return ReadConfig(); });
  SetAsideRefusedPrinter(desk);
  Login(desk);
}

}  // namespace

void RunProgram(Desk& desk) {
  StartUp(desk);
  Console& con = desk.con;
  for (;;) {
    int choice = 0;
    {
      // Row 24 of the main menu: how the till stands with the network.
      NetworkStatusCells network(con, desk.shipping, desk.ship);
      choice = RunMenu(con, desk.retry, kMainMenuFile);
    }
    switch (choice) {
      case kSales:
        SalesScreen(desk);  // open to every level
        break;
      case kProducts:
        if (MayEnter(desk))
          ProductArchive(desk);
        else
          AccessDenied(con);
        break;
      case kReports:
        if (MayEnter(desk))
          ReportsMenu(desk);
        else
          AccessDenied(con);
        break;
      case kSetup:
        if (MayEnter(desk))
          SetupMenu(desk);
        else
          AccessDenied(con);
        break;
      case kLeave:
        con.SetColors(colors::kPlain);
        con.ClearWindow();
        return;
      default:
        break;  // a hot key past the last item: the menu again
    }
  }
}

int RunToEnd(Desk& desk, ErrorTrap& trap, RunEnd* how) {
  const RunEnd end = RunTrapped(desk.con, trap, [&desk] { RunProgram(desk); });
  if (how != nullptr) *how = end;
  return end.exit_code;
}

std::string EndNote(const RunEnd& end, const std::string& folder) {
  // A printer is no file of the data folder: the advice is the setting.
  if (end.failure != 0 && !end.printer.empty()) {
    const std::string number = " (errore " + std::to_string(end.failure) + ")\n";
    return (end.printer_opening ? "quilop: non riesco ad aprire la stampante "
                                : "quilop: non riesco a scrivere sulla stampante ") +
           cp437::ToUtf8(end.printer) + " in " + folder + number +
           "il nome della stampante si cambia in Impostazioni; quilop-print-test la prova\n";
  }
  if (end.failure == failure::kFileNotFound && !end.file.empty()) {
    // Most often the desk was started in the wrong folder.
    return "quilop: manca il file " + cp437::ToUtf8(end.file) + " in " + folder +
           "\nquilop va avviato nella cartella dei dati, che quilop-init prepara\n"
           "(quilop-init --help); in una cartella già pronta rimette i file che mancano.\n";
  }
  if (end.failure == failure::kInternalError)
    return "quilop: errore interno (N. " + std::to_string(failure::kInternalError) + "): " + end.detail + "\n";
  // Any other failure about a file (a folder that cannot be written, a
  // file damaged): the screen has only the number, so name the file.
  if (end.failure != 0 && !end.file.empty())
    return "quilop: l'errore " + std::to_string(end.failure) + " riguarda il file " + cp437::ToUtf8(end.file) +
           " in " + folder + "\n";
  return {};
}

}  // namespace quilop
