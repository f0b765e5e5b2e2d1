#include "users/users.h"

#include "app/shared.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fixed_text.h"
#include "users/password.h"
#include "windows/windows.h"

namespace quilop {
namespace {

constexpr char kNameIndex[] = "Name";
constexpr char kCodeIndex[] = "Code";

// The user table holds every password's stored form: only its owner may
// read it.
constexpr unsigned kUsersFileMode = 0600;

}  // namespace

Table OpenUsersTable() { return Table(kUsersFile, kUsersTable, UserLayout(), kUsersFileMode); }

bool FindUserByName(Desk& desk, Table& users, std::string_view name) {
  users.SelectIndex(kNameIndex);
  users.MoveFirst();
  users.SeekGreaterOrEqual(std::string(name));
  if (users.Eof()) return false;
  desk.user_buffer = UserFromRow(users.Retrieve());
  // Only the row the seek landed on is compared: the index folds letter
  // case and the key is blank-padded, so a name equal to the one typed is
  // the first row at or after it.
  if (UpperAscii(desk.user_buffer.name.Trimmed()) != UpperAscii(TrimRight(name))) return false;
  desk.current_user = desk.user_buffer;
  return true;
}

bool UserCodeExists(Desk& desk, Table& users, std::string_view code) {
  users.SelectIndex(kCodeIndex);
  users.SeekEqual(std::string(code));
  if (!users.HasCurrent()) return false;
  Console& con = desk.con;
  con.CopyPage(0, 1);
  MessageBox2(con, 12, "Codice già presente"_cp, "Premere un tasto");
  WaitKey(con);
  con.CopyPage(1, 0);
  return true;
}

void ResetUsersTable(Desk& desk, std::string_view supervisor_password) {
  // Rebuilding over a table that is still there would add a second
  // supervisor beside every old user; the caller deletes the file first.
  if (FileNameExists(kUsersFile))
    throw Failure(failure::kFileAlreadyExists, "the users table must be deleted before it is reset");
  // The password is hashed before the file is made, so that a failure there
  // never leaves an empty users table behind.
  UserRecord supervisor;
  supervisor.name.Set("Supervisor");
  supervisor.passwd.Set(PasswordForm(supervisor_password));
  supervisor.code.Set("000");
  supervisor.access_level = kLevelSupervisor;

  Table users = OpenUsersTable();
  users.CreateIndex(kNameIndex, false, "NAME");
  users.CreateIndex(kCodeIndex, false, "CODE");
  desk.current_user = supervisor;
  users.Insert(UserToRow(desk.current_user));
  users.Close();
}

}  // namespace quilop
