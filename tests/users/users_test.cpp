/*
 * Checks the user lookups and the reset of the users table, using real table files and a scripted
 * screen and keyboard. UsersWith builds a table with its two indexes and its rows in a known
 * order; each lookup selects the index it needs, and a name that is found is also copied into the
 * desk's current user and buffer. The code lookup shows a box and waits for a key, so its test
 * either types one or lets the script run out. The reset writes USERS.DAT in the current
 * directory.
 */
#include "users/users.h"

#include <sys/stat.h>

#include <functional>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/test_support.h"
#include "users/password.h"

namespace quilop {
namespace {

using testing::Padded;

// Satisfies the trap that Desk asks for; a device that is not ready is simply ignored.
struct NoDevices : DeviceTrap {
  void DeviceNotReady(int) override {}
};

UserRecord User(std::string_view name, std::string_view code, std::int16_t level = kLevelNormal) {
  UserRecord u;
  u.name.Set(name);
  u.code.Set(code);
  u.access_level = level;
  return u;
}

class UsersTest : public testing::ScreenTest {
 protected:
  // Members are built in the order they are declared, so the clock and the trap must stay above
  // the desk that is given them.
  FixedClock clock;
  NoDevices trap;
  Desk desk{con, clock, trap};

  // USERS.DAT as the setup commands leave it, with these rows in this order.
  static Table UsersWith(const std::vector<UserRecord>& rows) {
    Table t = OpenUsersTable();
    t.CreateIndex("Name", false, "NAME");
    t.CreateIndex("Code", false, "CODE");
    // The order of insertion matters to the tests: of two names that compare equal, the lookup
    // must give the one added first.
    for (const UserRecord& u : rows) t.Insert(UserToRow(u));
    return t;
  }
};

TEST_F(UsersTest, RecordAndRowRoundTrip) {
  UserRecord u = User("Anna \x8a", "A1", kLevelSupervisor);
  u.passwd.Set(std::string(80, 'F'));
  Row row = UserToRow(u);
  // Stops the test here when the row has the wrong number of fields, since the lines below index
  // into it.
  ASSERT_EQ(row.size(), UserLayout().size());
  // The name has 6 bytes, the accented letter being a single one in code page 437, and 24 blanks
  // fill the field to 30.
  EXPECT_EQ(TextOf(row[0]), "Anna \x8a" + std::string(24, ' '));
  EXPECT_EQ(IntOf(row[2]), 2);
  EXPECT_EQ(UserFromRow(row), u);
}

TEST_F(UsersTest, FindUserByNameIgnoresCaseAndTrailingBlanksOnly) {
  const UserRecord mario = User("Mario", "001"), shout = User("MARIO", "002", kLevelReadOnly);
  Table users = UsersWith({User("anna", "003"), mario, shout, User("Zeno", "004")});
  const UserRecord before = User("Someone", "999");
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
    // Set again for every case, so a miss can be seen to leave the current user alone and a hit in
    // one case cannot pass for a hit in the next.
    desk.current_user = before;
    EXPECT_EQ(FindUserByName(desk, users, c.name), c.found);
    // The first of the equal names in the order they were added.
    EXPECT_EQ(desk.current_user, c.found ? mario : before);
    if (c.found) {
      EXPECT_EQ(desk.user_buffer, mario);
    }
    EXPECT_EQ(users.CurrentIndexName(), "Name");
  }
}

TEST_F(UsersTest, TheEmptyNameFindsOnlyAnEmptyName) {
  Table users = UsersWith({User("Mario", "001")});
  // An empty name is compared as a whole name, not as a prefix: it does not match Mario, and
  // matches only once a user with a blank name is in the table.
  EXPECT_FALSE(FindUserByName(desk, users, ""));
  users.Insert(UserToRow(User("", "002")));
  EXPECT_TRUE(FindUserByName(desk, users, ""));
  EXPECT_EQ(desk.current_user.code.Str(), "002");
}

TEST_F(UsersTest, UserCodeExistsShowsItsBoxOverTheScreen) {
  Table users = UsersWith({User("Anna", "ABC"), User("Bruno", "X1")});
  con.SetColors(0, 7);
  con.MoveCursor(12, 1);
  con.PutText("sotto il riquadro");
  const auto before = screen.Rows();

  // While the box waits for its key: the script runs out there.
  EXPECT_THROW(UserCodeExists(desk, users, "abc"), ScriptExhausted);
  // The rows count from 0 here, so shown[8] is screen row 9. The first line has 19 characters in
  // code page 437, which puts it in column 30 and the frame in columns 28 to 51.
  const auto shown = PageRows(keys.shown());
  EXPECT_EQ(shown[7], std::string(80, ' '));
  EXPECT_EQ(shown[8], Padded("                           ╔══════════════════════╗"));
  EXPECT_EQ(shown[9], Padded("                           ║                      ║"));
  EXPECT_EQ(shown[10], Padded("                           ║ Codice già presente  ║"));
  EXPECT_EQ(shown[11], Padded("sotto il riquadro          ║                      ║"));
  EXPECT_EQ(shown[12], Padded("                           ║   Premere un tasto   ║"));
  EXPECT_EQ(shown[13], Padded("                           ║                      ║"));
  EXPECT_EQ(shown[14], Padded("                           ╚══════════════════════╝"));
  EXPECT_EQ(shown[15], std::string(80, ' '));
  EXPECT_EQ(keys.shown().at(11, 30).attr, 0x70);  // in the colours that were current
  // The screen under the box was saved on page 1.
  con.CopyPage(1, 0);
  EXPECT_EQ(screen.Rows(), before);

  // With a key to press: true, and the screen is as it was.
  keys.Type("x");
  EXPECT_TRUE(UserCodeExists(desk, users, "abc"));
  // The box takes exactly the one key, leaving none behind for whatever reads the keyboard next.
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(screen.Rows(), before);
  EXPECT_EQ(users.CurrentIndexName(), "Code");
}

TEST_F(UsersTest, AnUnknownCodeShowsNothing) {
  Table users = UsersWith({User("Anna", "ABC")});
  const auto before = screen.Rows();
  // Part of a code is not a match, nor is one that differs in its last character.
  EXPECT_FALSE(UserCodeExists(desk, users, "AB"));
  EXPECT_FALSE(UserCodeExists(desk, users, "ABD"));
  EXPECT_EQ(screen.Rows(), before);
  // No wait for a key took place, so a free code does not hold up the user. The Code index stays
  // selected even so.
  EXPECT_EQ(keys.frames(), 0);
  EXPECT_EQ(users.CurrentIndexName(), "Code");
}

TEST_F(UsersTest, ResetLeavesTheSupervisorAlone) {
  ::umask(022);
  ResetUsersTable(desk, "Capo");
  struct stat st;
  ASSERT_EQ(::stat("USERS.DAT", &st), 0);
  // The umask of 022 takes away only write permission for group and others, so a mode of 0600 must
  // come from the reset itself and not from the environment.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Table users = OpenUsersTable();
  EXPECT_EQ(users.RecordCount(), 1);
  users.SelectIndex("Code");
  // Both indexes are selected once to show that the reset made them. Name comes last and is the
  // one the read below goes through.
  users.SelectIndex("Name");
  const UserRecord stored = UserFromRow(users.Retrieve());
  EXPECT_EQ(stored.name.Str(), PadRight("Supervisor", 30));
  EXPECT_EQ(stored.code.Str(), "000");
  EXPECT_EQ(stored.access_level, kLevelSupervisor);
  EXPECT_EQ(desk.current_user, stored);
  // The password was given as Capo and is accepted as capo: its case does not count.
  EXPECT_TRUE(PasswordMatches("capo", stored.passwd.Str()));
}

TEST_F(UsersTest, ResetWithoutPasswordAndOverAnExistingTable) {
  ResetUsersTable(desk, "  ");
  EXPECT_TRUE(desk.current_user.passwd.IsBlank());
  // A table still there is never rebuilt over: the caller deletes it first.
  desk.current_user = User("Mario", "001");
  try {
    ResetUsersTable(desk, "");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kFileAlreadyExists);
  }
  // The refused reset changed neither the current user nor the table, which still has its one
  // record.
  EXPECT_EQ(desk.current_user, User("Mario", "001"));
  EXPECT_EQ(OpenUsersTable().RecordCount(), 1);
  DeleteTableFile(kUsersFile);
  ResetUsersTable(desk, "");
  EXPECT_EQ(OpenUsersTable().RecordCount(), 1);
}

}  // namespace
}  // namespace quilop
