#include "program/setup_menu.h"

#include "toolkit/windows/prompts.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/config_record.h"
#include "records/users_table.h"
#include "screens/setup/settings.h"
#include "screens/setup/stations.h"
#include "screens/setup/ticket_form_view.h"
#include "screens/users/user_admin.h"
#include "toolkit/menus/menu.h"
#include "records/desk_files.h"

namespace quilop {
namespace {

// Setup menu choices.
constexpr int kLeave = 0;
constexpr int kAddUser = 1;
constexpr int kDeleteUser = 2;
constexpr int kListUsers = 3;
constexpr int kSupervisorPassword = 4;
constexpr int kDeleteAllUsers = 5;
constexpr int kTicketForm = 6;
constexpr int kPrinterName = 7;
constexpr int kFestivalName = 8;
// A menu file written before the stations has no items 9 and 10: its
// menu simply never returns them.
constexpr int kStations = 9;
constexpr int kProductStations = 10;

bool MayChange(const Desk& desk) { return desk.current_user.access_level > kLevelReadOnly; }

// Runs a command that changes something, or says no.
template <typename Command>
void Changing(Desk& desk, Command&& command) {
  if (MayChange(desk))
    command();
  else
    AccessDenied(desk.con);
}

}  // namespace

void SetupMenu(Desk& desk) {
  Console& con = desk.con;
  con.SetPrintWindow(3, 25);
  // Opening a missing table file would make an empty one in its place, and
  // no one could log in again: a missing users table is a missing file.
  if (!desk.retry.Unit([&] { return FileExists(kUsersFile); }))
    throw Failure(failure::kFileNotFound, "USERS.DAT is missing");
  Table users = OpenUsersTable(desk.retry);
  // A festival till's users table is replaced whole by each copy from the
  // central store: the menu opens the new one before the next command.
  std::uint64_t copy_seen = desk.ship ? desk.ship->catalogue_generation() : 0;

  for (;;) {
    const int choice = RunMenu(con, desk.retry, kSetupMenuFile);
    if (desk.ship && desk.ship->catalogue_generation() != copy_seen) {
      copy_seen = desk.ship->catalogue_generation();
      users.Close();
      users = OpenUsersTable(desk.retry);
    }
    switch (choice) {
      case kAddUser: Changing(desk, [&] { AddUser(desk, users); }); break;
      case kDeleteUser: Changing(desk, [&] { DeleteUser(desk, users); }); break;
      case kListUsers: ListUsers(desk, users); break;
      case kSupervisorPassword: Changing(desk, [&] { ChangeSupervisorPassword(desk, users); }); break;
      case kDeleteAllUsers: Changing(desk, [&] { DeleteAllUsers(desk, users); }); break;
      case kTicketForm: ShowTicketForm(desk); break;
      case kPrinterName: Changing(desk, [&] { EditPrinterName(desk); }); break;
      case kFestivalName: Changing(desk, [&] { EditFestivalName(desk); }); break;
      case kStations: Changing(desk, [&] { EditStations(desk); }); break;
      case kProductStations: Changing(desk, [&] { EditProductStations(desk); }); break;
      case kLeave:
        desk.retry.Unit([&] { WriteConfig(desk.config); });
        users.Close();
        con.ResetPrintWindow();
        return;
      default:
        break;  // a hot key past the last item: the menu again
    }
  }
}

}  // namespace quilop
