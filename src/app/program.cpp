#include "app/program.h"

#include <new>

#include "app/config.h"
#include "app/shared.h"
#include "menus/menu.h"
#include "products/archive.h"
#include "users/login.h"
#include "windows/windows.h"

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
  con.SetColors(15, 0);
  con.ClearWindow();
  CenterText(con, 1, "Caricamento in corso, attendere...");
  // Output leaves only when the program waits for a key; this text is meant
  // to be seen while the tables open.
  con.Show();
  ReadConfig(desk);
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
        // Open to every level; the sales screen is not built yet.
        break;
      case kProducts:
        if (MayEnter(desk))
          ProductArchive(desk);
        else
          AccessDenied(con);
        break;
      case kReports:
      case kSetup:
        // Both menus are still to come; the gate already holds.
        if (!MayEnter(desk)) AccessDenied(con);
        break;
      case kLeave:
        con.SetColors(7, 0);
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
    return end.exit_code;
  }
}

}  // namespace quilop
