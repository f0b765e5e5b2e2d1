#include "screens/users/login.h"

#include <string>

#include "desk/error_trap.h"
#include "platform/calendar.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/desk_files.h"
#include "records/password.h"
#include "records/users_table.h"
#include "toolkit/editors/editors.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

// "gg-mm-aaaa hh:mm:ss": the clock gives its date month first.
std::string Stamp(const Desk& desk) { return SwapDayMonth(desk.clock.Date()) + " " + desk.clock.Time(); }

// One line of the access log, on disk before the login goes on: a refused
// login ends the program right after, and a granted one must be on record
// before anyone can sell.
void Log(Desk& desk, const std::string& text) {
  AppendDurable(desk.retry, kAccessLogFile, Stamp(desk) + text + "\r\n");
}

}  // namespace

void Login(Desk& desk) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();

  // Opening a missing table file would create an empty one, which would then
  // stand in the way of a new installation; a missing users table is a
  // missing file. Tested first, so a desk started in the wrong folder
  // leaves nothing there.
  if (!desk.retry.Unit([&] { return FileExists(kUsersFile); }))
    throw Failure(failure::kFileNotFound, "USERS.DAT is missing", kUsersFile);

  // Appending nothing opens the log as an append would (creating it when
  // missing): a log that cannot be written stops the program before anyone
  // types a name, not after.
  AppendDurable(desk.retry, kAccessLogFile, "");
  // On a festival till the users may be copied from the store while the
  // name is being typed (at the desk's start, a till catching up): the
  // table is opened again once the name is typed, so the name is looked up
  // in whatever copy is in place by then (the store's watch hears of a copy
  // only a moment after it is in place).
  Table users = OpenUsersTable(desk.retry);
  users.SelectIndex(kNameIndex);

  CenterText(con, 1, desk.config.festival_name.Trimmed());
  CenterText(con, 5, "Accesso al sistema");

  const std::string name = AskText(con, desk.insert_mode, "Inserire nome");
  if (desk.ship) {
    users.Close();
    users = OpenUsersTable(desk.retry);
  }
  bool granted = false;
  // The empty name (Esc) is nobody, even where a row without a name is
  // left in the table: it is refused as a name not present.
  std::optional<UserRecord> found;
  if (!name.empty()) found = FindUserByName(users, name);
  if (found) {
    desk.user_buffer = *found;
    desk.current_user = *found;
    granted = CheckPassword(desk);
    if (!granted) Log(desk, " Tentato Accesso con " + name + " password errata");
  } else {
    MessageBox2(con, 12, " Utente non presente, ACCESSO NEGATO", "Premere un Tasto");
    WaitKey(con);
    Log(desk, " Tentato Accesso con " + name);
  }
  users.Close();

  if (!granted) {
    con.SetColors(colors::kPlain);
    for (int i = 0; i < 4; ++i) con.PutLine();
    con.PutLine("Accesso negato");
    EndProgram(con, exit_code::kAccessRefused);
  }
  Log(desk, " " + name + " ha avuto accesso al sistema");
}

bool CheckPassword(Desk& desk) {
  const UserRecord& user = desk.current_user;
  if (user.passwd.IsBlank()) return true;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::string typed =
        AskPassword(desk.con, "Inserire la password, tentativo #" + std::to_string(attempt));
    if (PasswordMatches(typed, user.passwd.View())) return true;
  }
  return false;
}

}  // namespace quilop
