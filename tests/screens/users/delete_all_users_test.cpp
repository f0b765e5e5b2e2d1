/*
 * Drives DeleteAllUsers with scripted keys on a table of three users, then checks the screen,
 * USERS.DAT and the desk. Step queues keys and returns the index of its first one, and At uses
 * that index to fetch the frame shown while the key was read, so At has something to show only
 * after RunDeleteAll. One test goes through both confirmations and a new password; the other says
 * no at either question and expects nothing to change.
 */
#include <filesystem>

#include "records/password.h"
#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::PageShows;
using testing::StoredUsers;

class DeleteAllUsersTest : public testing::UserAdminTest {
 protected:
  void SetUp() override {
    // Mario is logged in, not the Supervisor, so a test can see desk.current_user move to another
    // row.
    Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 2, "001"}, {"Anna", "", 1, "002"}},
         "Mario");
  }
  void RunDeleteAll() {
    Run([&] { DeleteAllUsers(desk, *users); });
  }
  // The iterator gives no fixed order. That does not matter while the expected list holds one
  // name; a longer one would need sorting.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(DeleteAllUsersTest, SThenOneLeavesTheNewSupervisorAloneAndTheRunGoesOnAsThem) {
  const std::size_t sure = Step("s");
  const std::size_t one = Step("1");
  // "a" and "b" differ, so the new password is asked for again, and "nuova" typed twice is then
  // accepted.
  const std::size_t first = Step("a{Enter}");
  Step("b{Enter}");
  const std::size_t retry = Step("nuova{Enter}nuova{Enter}");
  const std::size_t done = Step("x");
  RunDeleteAll();

  // Rows 5 to 25 cleared light grey on black; the menu's rows stay above.
  EXPECT_EQ(RowsOf(At(sure), 10, 14),
            (std::vector<std::string>{
                Padded("           ╔══════════════════════════════════════════════════════╗"),
                Padded("           ║                                                      ║"),
                Padded("           ║ Stai eliminando tutti gli utenti, sei Sicuro? (S/N)  ║"),
                Padded("           ║                                                      ║"),
                Padded("           ╚══════════════════════════════════════════════════════╝")}));
  EXPECT_TRUE(PageShows(At(sure), testing::kMenuRow2));
  // Columns count from 1: the frame stands in column 12, so column 14 is the S of "Stai".
  EXPECT_EQ(At(sure).at(12, 14).attr, 0x70);
  EXPECT_EQ(At(sure).at(5, 1).attr, 0x07);
  EXPECT_TRUE(PageShows(At(one), "Confermi l'eliminazione di tutti gli utenti? (1=si 0=no)"));
  EXPECT_TRUE(PageShows(At(first), " Inserire la nuova password "));
  EXPECT_TRUE(PageShows(At(retry), " Inserire la nuova password "));
  EXPECT_TRUE(PageShows(At(done), "Tutti gli utenti sono stati eliminati, rimane solo il supervisor"));
  EXPECT_TRUE(PageShows(At(done), "premere un tasto"));

  const std::vector<UserRecord> stored = StoredUsers();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name.Trimmed(), "Supervisor");
  EXPECT_EQ(stored[0].code.Str(), "000");
  EXPECT_EQ(stored[0].access_level, 2);
  EXPECT_TRUE(PasswordMatches("nuova", stored[0].passwd.View()));
  // Mario is the supervisor now, on the table the setup menu holds open.
  EXPECT_EQ(desk.current_user, stored[0]);
  EXPECT_EQ(users->RecordCount(), 1);
  EXPECT_TRUE(UserCodeExists(*users, "000"));
  // A journal or temporary copy left behind would show up here as a second name.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"USERS.DAT"}));
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), kRows);
}

TEST_F(DeleteAllUsersTest, NoOrZeroKeepEveryUser) {
  const auto before = StoredUsers();
  const UserRecord logged_in = desk.current_user;
  // Keys other than S and N, then other than 1 and 0, are ignored.
  for (const char* script : {"n", "xN", "s0", "S2sn0"}) {
    SCOPED_TRACE(script);
    // The pass before left the window on the full screen, so each pass sets the menu's rows again.
    con.SetPrintWindow(3, 25);
    // In "S2sn0" the S leads to the second question, which skips 2, s and n and ends on 0. Every
    // key must be used, so a question that took one of the skipped keys as its answer would fail
    // the run.
    Step(script);
    RunDeleteAll();
    EXPECT_EQ(StoredUsers(), before);
    EXPECT_EQ(desk.current_user, logged_in);
    EXPECT_EQ(con.WindowTop(), 1);
    EXPECT_EQ(con.WindowBottom(), kRows);
  }
}

}  // namespace
}  // namespace quilop
