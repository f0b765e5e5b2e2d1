// The user administration of the setup menu: adding, deleting and listing
// users, the supervisor's password and deleting every user. Each command
// works on USERS.DAT as the setup menu holds it open for its whole visit,
// and each change is on disk when the command returns.
#pragma once

#include "desk/desk.h"
#include "platform/storage/table_store.h"

namespace quilop {

// Setup choice 1: asks name, code, password (twice) and level, shows the
// summary and inserts the user on S. A name or code already present is
// refused; once the name is accepted the command ends only at the summary.
void AddUser(Desk& desk, Table& users);

// Setup choice 2: asks a name and, when the user exists, deletes the row
// on S. Any user may be deleted, the one logged in included.
void DeleteUser(Desk& desk, Table& users);

// Setup choice 3: every user with code and level, 14 to a page, in the
// order of their codes. Leaves the print window on the whole screen.
void ListUsers(Desk& desk, Table& users);

// Setup choice 4, for the user named Supervisor only: the current password
// (three attempts), then the new one twice. The new password holds for
// the rest of the run as well: a second change asks for it.
void ChangeSupervisorPassword(Desk& desk, Table& users);

// Setup choice 5: after S and then 1, the new supervisor password twice;
// USERS.DAT is replaced by a table holding the supervisor alone (built
// beside the old one and renamed into place) and the rest of the run goes
// on as that supervisor. Leaves the print window on the whole screen.
void DeleteAllUsers(Desk& desk, Table& users);

}  // namespace quilop
