// The users table: lookups by name and by code, and the reset that rebuilds
// it with the supervisor alone. The lookups work on USERS.DAT opened by the
// caller (the login for its duration, the setup menu for its whole visit).
#pragma once

#include <string>
#include <string_view>

#include "app/desk.h"
#include "platform/table_store.h"

namespace quilop {

// Opens USERS.DAT, table "Tabella" (readable and writable by its owner only
// when it is created).
Table OpenUsersTable();

// True when a user of that name exists (letter case and trailing blanks
// ignored; only the first row at or after the name is compared). On success
// the row is in desk.user_buffer and desk.current_user; on failure
// current_user is untouched. The current index is "Name" afterwards.
bool FindUserByName(Desk& desk, Table& users, std::string_view name);

// True when some user has that code; then the "Codice già presente" box has
// been shown. The current index is "Code" afterwards.
bool UserCodeExists(Desk& desk, Table& users, std::string_view code);

// Builds a new USERS.DAT (which must not exist) holding only "Supervisor",
// code "000", level 2, with the given password; current_user is that record.
void ResetUsersTable(Desk& desk, std::string_view supervisor_password);

}  // namespace quilop
