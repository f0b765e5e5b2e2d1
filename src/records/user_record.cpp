#include "records/user_record.h"

#include "platform/failure.h"
#include "records/record_values.h"

namespace quilop {

Layout UserLayout() {
  return {
      {"NAME", ColumnType::kText, 30},
      {"PASSWD", ColumnType::kText, 80},
      {"ACCESSLEVEL", ColumnType::kInt16, 0},
      {"CODE", ColumnType::kText, 3},
  };
}

Row UserToRow(const UserRecord& user) {
  return {user.name.Str(), user.passwd.Str(), static_cast<std::int64_t>(user.access_level), user.code.Str()};
}

UserRecord UserFromRow(const Row& row) {
  // A row the store hands back is whatever the file holds, and the file may
  // have been changed by another program: a value that does not fit its
  // field is refused, never cut to fit (an ACCESSLEVEL of 65538 cut to 16
  // bits would be a supervisor).
  static const Layout layout = UserLayout();
  if (row.size() != layout.size()) throw Failure(failure::kBadColumn, "user row");
  UserRecord user;
  user.name.Set(CheckedText(row, 0, layout));
  user.passwd.Set(CheckedText(row, 1, layout));
  user.access_level = static_cast<std::int16_t>(CheckedInt(row, 2, layout));
  user.code.Set(CheckedText(row, 3, layout));
  return user;
}

}  // namespace quilop
