/*
 * Types a name and an answer at the prompts of DeleteUser, then reads the table back with
 * StoredUsers, which opens USERS.DAT anew instead of using the handle the command worked on. The
 * cases are a confirmed delete, a refusal, an unknown name and the logged-in user's own row.
 */
#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::PageShows;
using testing::StoredUsers;

class DeleteUserTest : public testing::UserAdminTest {
 protected:
  void SetUp() override {
    Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 0, "001"}, {"Anna", "", 1, "002"}});
  }
  void RunDeleteUser() {
    Run([&] { DeleteUser(desk, *users); });
  }
};

TEST_F(DeleteUserTest, AskedByNameInAnyCaseAndConfirmedWithTheNameAsTyped) {
  const UserRecord logged_in = desk.current_user;
  const std::size_t name = Step("mario{Enter}");
  const std::size_t answer = Step("xs");  // x is ignored
  RunDeleteUser();
  EXPECT_TRUE(PageShows(At(name), " Inserire il nome dell'utente da eliminare  "));
  EXPECT_EQ(RowsOf(At(answer), 9, 15),
            (std::vector<std::string>{
                Padded("                       ╔══════════════════════════════╗"),
                Padded("                       ║                              ║"),
                Padded("                       ║ Confermi l'eliminazione di   ║"),
                Padded("                       ║                              ║"),
                Padded("                       ║         mario? (S/N)         ║"),
                Padded("                       ║                              ║"),
                Padded("                       ╚══════════════════════════════╝")}));
  EXPECT_EQ(At(answer).at(11, 26).attr, 0x70);
  // StoredUsers goes by code, so 000 and 002 remain and the missing 001 is Mario, found although
  // typed in lower case.
  EXPECT_EQ(Names(StoredUsers()), (std::vector<std::string>{"Supervisor", "Anna"}));
  EXPECT_EQ(desk.current_user, logged_in);
}

TEST_F(DeleteUserTest, NoKeepsTheUserAndAnUnknownNameIsSaidSo) {
  const auto before = StoredUsers();
  Step("Anna{Enter}n");
  RunDeleteUser();
  EXPECT_EQ(StoredUsers(), before);

  // Run empties the script, so Step counts from 0 again. "Zeno{Enter}" takes keys 0 to 4 and box
  // is 5, which must not be looked up among the frames of the first run.
  keys.reads.clear();
  Step("Zeno{Enter}");
  const std::size_t box = Step("x");
  RunDeleteUser();
  EXPECT_TRUE(PageShows(At(box), "Utente non presente!"));
  EXPECT_TRUE(PageShows(At(box), "Premere un tasto"));
  EXPECT_EQ(StoredUsers(), before);
}

TEST_F(DeleteUserTest, TheSupervisorMayDeleteTheirOwnRowAndGoesOnWorking) {
  const UserRecord logged_in = desk.current_user;
  Step("Supervisor{Enter}S");
  RunDeleteUser();
  EXPECT_EQ(Names(StoredUsers()), (std::vector<std::string>{"Mario", "Anna"}));
  // The desk keeps its own record of who is logged in, and that stays whole although the row it
  // came from is gone.
  EXPECT_EQ(desk.current_user, logged_in);
}

}  // namespace
}  // namespace quilop
