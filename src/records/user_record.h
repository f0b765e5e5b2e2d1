// The user record, as USERS.DAT (table "Tabella") stores it:
//   NAME        text 30  the name as it was typed
//   PASSWD      text 80  the stored password form (users/password.h)
//   ACCESSLEVEL int 16   0 Normale, 1 ReadOnly, 2 Supervisor
//   CODE        text 3   the operator code written on every sale line
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"
#include "platform/storage/table_store.h"

namespace quilop {

inline constexpr char kUsersFile[] = "USERS.DAT";
inline constexpr char kUsersTable[] = "Tabella";

inline constexpr std::int16_t kLevelNormal = 0;
inline constexpr std::int16_t kLevelReadOnly = 1;
inline constexpr std::int16_t kLevelSupervisor = 2;

struct UserRecord {
  FixedText<30> name;
  FixedText<80> passwd;
  std::int16_t access_level = 0;
  FixedText<3> code;
  bool operator==(const UserRecord&) const = default;
};

Layout UserLayout();
Row UserToRow(const UserRecord& user);
UserRecord UserFromRow(const Row& row);

}  // namespace quilop
