#include "program/program.h"

#include <new>

#include "desk/shared.h"
#include "program/setup_menu.h"
#include "records/config_record.h"
#include "screens/products/archive.h"
#include "screens/sales/sales_screen.h"
#include "screens/users/login.h"
#include "toolkit/menus/menu.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

// Main menu choices.
constexpr int kLeave = 0;
constexpr int kSales = 1;
constexpr int kProducts = 2;
constexpr int kReports = 3;
constexpr int kSetup = 4;

bool MayEnter(const Desk& desk) { return desk.current_user.access_level >= kLevelReadOnly; }

void StartUp(Desk& desk) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, 1, "Caricamento in corso, attendere...");
  // Output leaves only when the program waits for a key; this text is meant
  // to be seen while the tables open.
  con.Show();
  desk.config = ReadConfig();
  Login(desk);
}

}  // namespace

void RunProgram(Desk& desk) {
  StartUp(desk);
  Console& con = desk.con;
  for (;;) {
    const int choice = RunMenu(con, kMainMenuFile);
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
        // The reports menu is still to come; the gate already holds.
        if (!MayEnter(desk)) AccessDenied(con);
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

int RunToEnd(Desk& desk, ErrorTrap& trap) {
  try {
    try {
      RunProgram(desk);
      return exit_code::kNormal;
    } catch (const Failure& f) {
      trap.Unexpected(f.number());
    } catch (const std::bad_alloc&) {
      trap.Unexpected(failure::kOutOfMemory);
    }
  } catch (const ProgramEnd& end) {
    // Unwinding has put back the screens saved under pop-ups; the screen to
    // leave behind is the one the program ended on.
    if (end.last_screen) desk.con.Restore(*end.last_screen);
    return end.exit_code;
  }
}

}  // namespace quilop
