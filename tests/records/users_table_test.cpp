#include "records/users_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/failure.h"
#include "records/password.h"
#include "support/failing_vfs.h"
#include "support/test_support.h"

namespace quilop {
namespace {

UserRecord User(std::string_view name, std::string_view code, std::int16_t level = kLevelNormal) {
  UserRecord u;
  u.name.Set(name);
  u.code.Set(code);
  u.access_level = level;
  return u;
}

class UsersTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;

  // USERS.DAT as the setup commands leave it, with these rows in this order.
  static Table UsersWith(const std::vector<UserRecord>& rows) {
    Table t = OpenUsersTable(testing::NoRetry());
    t.CreateIndex("Name", false, "NAME");
    t.CreateIndex("Code", false, "CODE");
    for (const UserRecord& u : rows) t.Insert(UserToRow(u));
    return t;
  }
};

TEST_F(UsersTest, RecordAndRowRoundTrip) {
  UserRecord u = User("Anna \x8a", "A1", kLevelSupervisor);
  u.passwd.Set(std::string(80, 'F'));
  Row row = UserToRow(u);
  ASSERT_EQ(row.size(), UserLayout().size());
  EXPECT_EQ(TextOf(row[0]), "Anna \x8a" + std::string(24, ' '));
  EXPECT_EQ(IntOf(row[2]), 2);
  EXPECT_EQ(UserFromRow(row), u);
}

TEST_F(UsersTest, FindUserByNameIgnoresCaseAndTrailingBlanksOnly) {
  const UserRecord mario = User("Mario", "001"), shout = User("MARIO", "002", kLevelReadOnly);
  Table users = UsersWith({User("anna", "003"), mario, shout, User("Zeno", "004")});
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"mario", true},  {"MARIO", true},    {"Mario   ", true},
      {" Mario", false},  // a leading blank is another name
      {"", false},        {"Mar", false},   {"Marion", false}, {"zzz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    const std::optional<UserRecord> found = FindUserByName(users, c.name);
    ASSERT_EQ(found.has_value(), c.found);
    // The first of the equal names in the order they were added.
    if (c.found) {
      EXPECT_EQ(*found, mario);
      EXPECT_EQ(UserFromRow(users.Retrieve()), mario);  // and it is the current row
    }
    EXPECT_EQ(users.CurrentIndexName(), "Name");
  }
}

TEST_F(UsersTest, TheEmptyNameFindsOnlyAnEmptyName) {
  Table users = UsersWith({User("Mario", "001")});
  EXPECT_FALSE(FindUserByName(users, ""));
  users.Insert(UserToRow(User("", "002")));
  const std::optional<UserRecord> found = FindUserByName(users, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->code.Str(), "002");
}

TEST_F(UsersTest, UserCodeExistsIgnoresCaseAndWantsTheWholeCode) {
  Table users = UsersWith({User("Anna", "ABC"), User("Bruno", "X1")});
  EXPECT_TRUE(UserCodeExists(users, "abc"));
  EXPECT_TRUE(UserCodeExists(users, "X1"));
  EXPECT_FALSE(UserCodeExists(users, "AB"));
  EXPECT_FALSE(UserCodeExists(users, "ABD"));
  EXPECT_EQ(users.CurrentIndexName(), "Code");
}

TEST_F(UsersTest, ResetLeavesTheSupervisorAlone) {
  ::umask(022);
  const UserRecord supervisor = ResetUsersTable(testing::NoRetry(), "Capo");
  struct stat st;
  ASSERT_EQ(::stat("USERS.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Table users = OpenUsersTable(testing::NoRetry());
  EXPECT_EQ(users.RecordCount(), 1);
  users.SelectIndex("Code");
  users.SelectIndex("Name");
  const UserRecord stored = UserFromRow(users.Retrieve());
  EXPECT_EQ(stored.name.Str(), PadRight("Supervisor", 30));
  EXPECT_EQ(stored.code.Str(), "000");
  EXPECT_EQ(stored.access_level, kLevelSupervisor);
  EXPECT_EQ(supervisor, stored);
  EXPECT_TRUE(PasswordMatches("capo", stored.passwd.Str()));
}

TEST_F(UsersTest, ResetWithoutPasswordAndOverAnExistingTable) {
  EXPECT_TRUE(ResetUsersTable(testing::NoRetry(), "  ").passwd.IsBlank());
  // A table still there is never rebuilt over: the caller deletes it first.
  try {
    ResetUsersTable(testing::NoRetry(), "");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kFileAlreadyExists);
  }
  EXPECT_EQ(OpenUsersTable(testing::NoRetry()).RecordCount(), 1);
  DeleteTableFile(kUsersFile);
  ResetUsersTable(testing::NoRetry(), "");
  EXPECT_EQ(OpenUsersTable(testing::NoRetry()).RecordCount(), 1);
}

Row FindUserByNameRow() {
  Table users = OpenUsersTable(testing::NoRetry());
  users.SelectIndex(kNameIndex);
  return users.Retrieve();
}

TEST_F(UsersTest, ReplaceBuildsTheNewTableBesideTheOldAndKeepsItWhenAsked) {
  { Table old = UsersWith({User("Anna", "001"), User("Bruno", "002")}); }
  const UserRecord supervisor = ReplaceUsersTable(testing::NoRetry(), "Nuova", "USERS.DAT.bak");
  EXPECT_EQ(OpenUsersTable(testing::NoRetry()).RecordCount(), 1);
  EXPECT_TRUE(PasswordMatches("nuova", supervisor.passwd.View()));
  {
    Table kept(std::string("USERS.DAT.bak"), kUsersTable, UserLayout());
    EXPECT_EQ(kept.RecordCount(), 2);
  }
  // Nothing is left beside it, and a later replacement works the same.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"USERS.DAT", "USERS.DAT.bak"}));
  ReplaceUsersTable(testing::NoRetry(), "", {});
  EXPECT_TRUE(UserFromRow(FindUserByNameRow()).passwd.IsBlank());
}

// A disk that fills up while the new table is built, at each of its
// operations in turn: the old table stays as it was and nothing is left
// beside it, so the space a full disk lacks is not taken by half a table.
TEST_F(UsersTest, ReplaceThatFailsLeavesTheOldTableAndNothingBesideIt) {
  auto names_in_folder = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      names.push_back(entry.path().filename().string());
    return names;
  };
  auto old_users = [] {
    DeleteTableFile(kUsersFile);
    Table old = UsersWith({User("Anna", "001"), User("Bruno", "002")});
  };
  // No password: the test is about the disk, not the hashing.
  int operations = 0;
  {
    old_users();
    testing::FailingVfs disk;
    ReplaceUsersTable(testing::NoRetry(), "", {});
    operations = disk.operations;
  }
  ASSERT_GT(operations, 0);
  for (int at = 1; at <= operations; ++at) {
    SCOPED_TRACE(at);
    old_users();
    {
      testing::FailingVfs disk;
      disk.error = ENOSPC;
      disk.fail_at = {at};
      EXPECT_THROW(ReplaceUsersTable(testing::NoRetry(), "", {}), Failure);
    }
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"USERS.DAT"}));
    EXPECT_EQ(OpenUsersTable(testing::NoRetry()).RecordCount(), 2);
  }
}

}  // namespace
}  // namespace quilop
