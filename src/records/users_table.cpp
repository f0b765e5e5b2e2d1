#include "records/users_table.h"

#include <string>

#include "platform/retry.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/storage/table_files.h"
#include "platform/fixed_text.h"
#include "records/password.h"

namespace quilop {
namespace {

// The user table holds every password's stored form: only its owner may
// read it.
constexpr unsigned kUsersFileMode = 0600;

}  // namespace

Table OpenUsersTable(Retry& retry) {
  // SQLite would wait on a named pipe in the table's place for ever.
  RequireRegularFile(kUsersFile);
  return Table(retry, kUsersFile, kUsersTable, UserLayout(), TableOptions{kUsersFileMode});
}

std::optional<UserRecord> FindUserByName(Table& users, std::string_view name) {
  users.SelectIndex(kNameIndex);
  users.MoveFirst();
  users.SeekGreaterOrEqual(std::string(name));
  if (users.Eof()) return std::nullopt;
  UserRecord row = UserFromRow(users.Retrieve());
  // Only the row the seek landed on is compared: the index folds letter
  // case and the key is blank-padded, so a name equal to the one typed is
  // the first row at or after it.
  if (UpperAscii(row.name.Trimmed()) != UpperAscii(TrimRight(name))) return std::nullopt;
  return row;
}

bool UserCodeExists(Table& users, std::string_view code) {
  users.SelectIndex(kUserCodeIndex);
  users.SeekEqual(std::string(code));
  return users.HasCurrent();
}

UserRecord NewSupervisor(std::string_view password) {
  UserRecord supervisor;
  supervisor.name.Set("Supervisor");
  supervisor.passwd.Set(PasswordForm(password));
  supervisor.code.Set("000");
  supervisor.access_level = kLevelSupervisor;
  return supervisor;
}

namespace {

// A table holding only the supervisor, in a file of that name, with both
// indexes.
void BuildSupervisorTable(Retry& retry, std::string_view file_name, const UserRecord& supervisor) {
  Table users(retry, file_name, kUsersTable, UserLayout(), TableOptions{kUsersFileMode});
  users.CreateIndex(kNameIndex, false, "NAME");
  users.CreateIndex(kUserCodeIndex, false, "CODE");
  users.Insert(UserToRow(supervisor));
  users.Close();
}

}  // namespace

UserRecord ResetUsersTable(Retry& retry, std::string_view supervisor_password) {
  // Rebuilding over a table that is still there would add a second
  // supervisor beside every old user; the caller deletes the file first.
  if (FileNameExists(kUsersFile))
    throw Failure(failure::kFileAlreadyExists, "the users table must be deleted before it is reset");
  // The password is hashed before the file is made, so that a failure there
  // never leaves an empty users table behind.
  const UserRecord supervisor = NewSupervisor(supervisor_password);
  BuildSupervisorTable(retry, kUsersFile, supervisor);
  return supervisor;
}

UserRecord ReplaceUsersTable(Retry& retry, std::string_view supervisor_password, std::string_view keep_as) {
  const UserRecord supervisor = NewSupervisor(supervisor_password);
  const std::string fresh = ResolveName(kUsersFile) + ".new~";
  retry.Unit([&] { DeleteTableFile(fresh); });  // left by a run that stopped half-way
  try {
    BuildSupervisorTable(retry, fresh, supervisor);
  } catch (...) {
    // Half a table would only take up the space a full disk lacks.
    DiscardTableFile(fresh);
    throw;
  }
  ReplaceTableFile(retry, fresh, kUsersFile, keep_as);
  return supervisor;
}

}  // namespace quilop
