#include "records/user_record.h"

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
  UserRecord user;
  user.name.Set(TextOf(row.at(0)));
  user.passwd.Set(TextOf(row.at(1)));
  user.access_level = static_cast<std::int16_t>(IntOf(row.at(2)));
  user.code.Set(TextOf(row.at(3)));
  return user;
}

}  // namespace quilop
