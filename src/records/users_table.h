// The users table: lookups by name and by code, and the reset that rebuilds
// it with the supervisor alone. The lookups work on USERS.DAT opened by the
// caller (the login for its duration, the setup menu for its whole visit);
// they return data and show nothing.
#pragma once

#include <optional>
#include <string_view>

#include "platform/storage/table_store.h"
#include "records/user_record.h"

namespace quilop {

inline constexpr char kNameIndex[] = "Name";
inline constexpr char kUserCodeIndex[] = "Code";

// Opens USERS.DAT, table "Tabella" (readable and writable by its owner only
// when it is created).
Table OpenUsersTable(Retry& retry);

// The user of that name (letter case and trailing blanks ignored; only the
// first row at or after the name is compared), or nothing. The current index
// is "Name" afterwards, and the row found is the current record.
std::optional<UserRecord> FindUserByName(Table& users, std::string_view name);

// True when some user has that code (letter case ignored). The current index
// is "Code" afterwards.
bool UserCodeExists(Table& users, std::string_view code);

// The supervisor of a new users table: "Supervisor", code "000", level 2,
// with the stored form of the given password.
UserRecord NewSupervisor(std::string_view password);

// Builds a new USERS.DAT (which must not exist: kFileAlreadyExists) holding
// only that supervisor, with both indexes, and returns the record.
UserRecord ResetUsersTable(Retry& retry, std::string_view supervisor_password);

// Replaces USERS.DAT (closed by every caller) with a table holding only that
// supervisor: the new table is built beside it and put in its place with one
// rename, so a crash or a power cut at any moment leaves the old users or
// the new supervisor, never a folder no one can log in to. With keep_as the
// old table also stays under that name. Returns the supervisor.
UserRecord ReplaceUsersTable(Retry& retry, std::string_view supervisor_password, std::string_view keep_as = {});

}  // namespace quilop
