#include "records/password.h"
#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::PageShows;
using testing::StoredUsers;

class SupervisorPasswordTest : public testing::UserAdminTest {
 protected:
  void RunChange() {
    Run([&] { ChangeSupervisorPassword(desk, *users); });
  }
  // This holds only while the row with code 000 exists; once it is deleted, at(0) is the next
  // user.
  UserRecord SupervisorRow() const { return StoredUsers().at(0); }  // code 000 comes first
};

TEST_F(SupervisorPasswordTest, AnotherSupervisorLevelUserIsToldNo) {
  // Mario has level 2 like the Supervisor, so a check of the level alone would let him through.
  Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 2, "001"}}, "Mario");
  const auto before = StoredUsers();
  const std::size_t box = Step("x");
  RunChange();
  EXPECT_EQ(RowsOf(At(box), 9, 15),
            (std::vector<std::string>{
                Padded("                        ╔════════════════════════════╗"),
                Padded("                        ║                            ║"),
                Padded("                        ║ Tu non sei il supervisor!  ║"),
                Padded("                        ║                            ║"),
                Padded("                        ║      Premere un tasto      ║"),
                Padded("                        ║                            ║"),
                Padded("                        ╚════════════════════════════╝")}));
  EXPECT_EQ(At(box).at(11, 27).attr, 0x70);
  EXPECT_EQ(StoredUsers(), before);
}

TEST_F(SupervisorPasswordTest, CurrentPasswordFirstThenTheNewOneTwiceAndItHoldsForTheNextChange) {
  Open({{"Supervisor", "vecchia", 2, "000"}, {"Mario", "", 0, "001"}});
  const UserRecord mario = StoredUsers().at(1);
  // An index counts keys, not characters of the script: "sbagliata{Enter}" is ten keys, so
  // attempt2 is 10, and "VECCHIA{Enter}" is eight more, so new1 is 18.
  const std::size_t attempt1 = Step("sbagliata{Enter}");
  // Capitals are accepted for the stored "vecchia", because letter case does not count in a
  // password.
  const std::size_t attempt2 = Step("VECCHIA{Enter}");
  const std::size_t new1 = Step("uno{Enter}");
  Step("due{Enter}");  // differs: both asked again
  const std::size_t retry = Step("nuova{Enter}");
  const std::size_t again = Step("nuova{Enter}");
  const std::size_t box = Step("x");
  RunChange();
  EXPECT_TRUE(PageShows(At(attempt1), "Inserire la password, tentativo #1"));
  EXPECT_TRUE(PageShows(At(attempt2), "Inserire la password, tentativo #2"));
  EXPECT_TRUE(PageShows(At(new1), " Inserire la nuova password "));
  EXPECT_TRUE(PageShows(At(retry), " Inserire la nuova password "));
  EXPECT_TRUE(PageShows(At(again), " Re-Inserire la nuova password "));
  EXPECT_TRUE(PageShows(At(box), "Password Cambiata!"));
  EXPECT_TRUE(PageShows(At(box), "premere un tasto"));

  const UserRecord changed = SupervisorRow();
  EXPECT_TRUE(PasswordMatches("Nuova", changed.passwd.View()));
  EXPECT_FALSE(PasswordMatches("vecchia", changed.passwd.View()));
  EXPECT_EQ(changed.name.Trimmed(), "Supervisor");
  EXPECT_EQ(changed.code.Str(), "000");
  EXPECT_EQ(changed.access_level, 2);
  // The whole record is compared, so a change that touched any field of another user's row would
  // show.
  EXPECT_EQ(StoredUsers().at(1), mario);
  // The desk has to follow the table, new password form included, not keep the record read at
  // login.
  EXPECT_EQ(desk.current_user, changed);

  // The next change in the same run takes the new password at once.
  keys.reads.clear();
  // The script was emptied by the first run, so this index is 0 again and fits the frames just
  // cleared.
  const std::size_t next = Step("nuova{Enter}");
  // Two empty answers agree with each other, so they are accepted as the new password and leave
  // the field blank: the Supervisor then has none.
  const std::size_t next_new = Step("{Enter}{Enter}");
  Step("x");
  RunChange();
  EXPECT_TRUE(PageShows(At(next), "tentativo #1"));
  EXPECT_TRUE(PageShows(At(next_new), " Inserire la nuova password "));
  EXPECT_TRUE(SupervisorRow().passwd.IsBlank());
}

TEST_F(SupervisorPasswordTest, ASupervisorWithoutPasswordIsAskedOnlyTheNewOne) {
  Open({{"Supervisor", "", 2, "000"}});
  const std::size_t first = Step("capo{Enter}");
  // One step may run across prompts: this one repeats the password and then closes the last box
  // with x.
  Step("capo{Enter}x");
  RunChange();
  EXPECT_TRUE(PageShows(At(first), " Inserire la nuova password "));
  EXPECT_EQ(FramesShowing("tentativo"), 0);
  EXPECT_TRUE(PasswordMatches("capo", SupervisorRow().passwd.View()));
}

TEST_F(SupervisorPasswordTest, ThreeWrongCurrentPasswordsEndTheCommandSilently) {
  Open({{"Supervisor", "vecchia", 2, "000"}});
  const auto before = StoredUsers();
  Step("a{Enter}b{Enter}c{Enter}");
  RunChange();  // nothing after the third attempt waits for a key
  // Both titles, the first and the "Re-Inserire" one, contain these words, so one count rules out
  // both prompts.
  EXPECT_EQ(FramesShowing("nuova password"), 0);
  EXPECT_EQ(StoredUsers(), before);
}

// Only the password is written. The logged-in copy is as old as the login:
// written back whole, it would bring back a code another user has taken
// since (two operators with one code on the sale lines) and a level
// changed since.
TEST_F(SupervisorPasswordTest, OnlyThePasswordIsWrittenNotTheCopyTakenAtLogin) {
  Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 0, "001"}});
  ASSERT_EQ(desk.current_user.code.Str(), "000");
  // Later in the run: the Supervisor row deleted, its code given to a new
  // cashier, the Supervisor added again with another code.
  ASSERT_TRUE(FindUserByName(*users, "Supervisor"));
  users->Delete();
  for (const testing::TestUser& u : {testing::TestUser{"Nuovo", "", 0, "000"}, testing::TestUser{"Supervisor", "", 2, "111"}}) {
    UserRecord r;
    r.name.Set(u.name);
    r.passwd.Set(PasswordForm(u.password));
    r.access_level = static_cast<std::int16_t>(u.level);
    r.code.Set(u.code);
    users->Insert(UserToRow(r));
  }
  Step("capo{Enter}capo{Enter}x");
  RunChange();
  std::vector<std::string> codes;
  for (const UserRecord& u : StoredUsers()) {
    codes.push_back(u.code.Str());
    if (u.name.Trimmed() == "Supervisor") {
      EXPECT_TRUE(PasswordMatches("capo", u.passwd.View()));
      EXPECT_EQ(u.code.Str(), "111");
    }
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"000", "001", "111"}));
}

// Once the Supervisor row has been deleted there is nothing to change: a box
// says so and the command ends, before any password is asked.
TEST_F(SupervisorPasswordTest, WithoutTheSupervisorRowABoxSaysSoAndTheDeskGoesOn) {
  Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 2, "001"}});
  // The search also puts the table on the row it finds, and Delete removes the row the table
  // stands on. The assertion ends the test if the name is missing, before some other row could be
  // deleted.
  ASSERT_TRUE(FindUserByName(*users, "Supervisor"));
  users->Delete();
  const auto before = StoredUsers();
  const std::size_t box = Step("x");
  RunChange();
  EXPECT_EQ(RowsOf(At(box), 9, 15),
            (std::vector<std::string>{
                Padded("                    ╔═════════════════════════════════════╗"),
                Padded("                    ║                                     ║"),
                Padded("                    ║ L'utente Supervisor non è presente  ║"),
                Padded("                    ║                                     ║"),
                Padded("                    ║          Premere un tasto           ║"),
                Padded("                    ║                                     ║"),
                Padded("                    ╚═════════════════════════════════════╝")}));
  // The prompts for the current and for the new password both contain this word, so neither came
  // up.
  EXPECT_EQ(FramesShowing("password"), 0);
  EXPECT_EQ(StoredUsers(), before);
}

}  // namespace
}  // namespace quilop
