#include "records/password.h"
#include "screens/users/login.h"
#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::PageShows;
using testing::StoredUsers;

class AddUserTest : public testing::UserAdminTest {
 protected:
  void SetUp() override {
    Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 0, "ABC"}, {"Zeno", "", 0, "Z9"}});
  }
  void RunAddUser() {
    Run([&] { AddUser(desk, *users); });
  }
  UserRecord Stored(std::string_view name) const {
    for (const UserRecord& u : StoredUsers())
      if (u.name.Trimmed() == name) return u;
    ADD_FAILURE() << "no user " << name;
    return {};
  }
};

TEST_F(AddUserTest, RefusedCodesMismatchedPasswordsAndBadLevelsAreAskedAgain) {
  const UserRecord logged_in = desk.current_user;
  Step("Luigi{Enter}");
  const std::size_t ab = Step("ab{Enter}");
  const std::size_t abc = Step("abc{Enter}");
  const std::size_t box_key = Step("x");
  Step("z9{Enter}");
  const std::size_t short_box_key = Step("x");
  const std::size_t xyz = Step("xyz{Enter}");
  const std::size_t first = Step("pw1{Enter}");
  const std::size_t again = Step("PW1{Enter}");
  const std::size_t retry = Step("pw1{Enter}pw1{Enter}");
  const std::size_t three = Step("3{Enter}");
  const std::size_t half = Step("1.5{Enter}");
  const std::size_t two = Step("2{Enter}");
  const std::size_t confirm = Step("s");
  RunAddUser();

  const char code_prompt[] = " Inserire il codice dell'utente (3 caratteri) ";
  EXPECT_TRUE(PageShows(At(ab), code_prompt));
  // ab is too short: asked again with no message.
  EXPECT_TRUE(PageShows(At(abc), code_prompt));
  EXPECT_FALSE(PageShows(At(abc), "Codice già presente"));
  // abc is taken (ABC): the box over the cleared window, in the prompt's
  // colours, and the screen put back after it.
  const std::string blank(80, ' ');
  EXPECT_EQ(RowsOf(At(box_key), 8, 16),
            (std::vector<std::string>{
                blank,
                Padded("                           ╔══════════════════════╗"),
                Padded("                           ║                      ║"),
                Padded("                           ║ Codice già presente  ║"),
                Padded("                           ║                      ║"),
                Padded("                           ║   Premere un tasto   ║"),
                Padded("                           ║                      ║"),
                Padded("                           ╚══════════════════════╝"),
                blank}));
  EXPECT_EQ(At(box_key).at(11, 30).attr, 0x70);
  EXPECT_TRUE(PageShows(At(box_key), testing::kMenuRow2));
  // A taken code gets its box whatever its length.
  EXPECT_TRUE(PageShows(At(short_box_key), "Codice già presente"));
  EXPECT_TRUE(PageShows(At(xyz), code_prompt));
  EXPECT_FALSE(PageShows(At(xyz), "Codice già presente"));
  // xyz is taken by no one; the passwords differ in letter case, so both are
  // asked again.
  EXPECT_TRUE(PageShows(At(first), " Inserire la password "));
  EXPECT_TRUE(PageShows(At(again), " Re-Inserire la password "));
  EXPECT_TRUE(PageShows(At(retry), " Inserire la password "));
  // 3 and 1.5 are no level.
  const char level_prompt[] = " Inserire il livello di accesso 2=Supervisor 1=ReadOnly 0=Normale ";
  for (std::size_t at : {three, half, two}) EXPECT_TRUE(PageShows(At(at), level_prompt)) << at;

  // The summary from the top of the print window, white on black; the
  // password only as stars.
  EXPECT_EQ(RowsOf(At(confirm), 2, 9),
            (std::vector<std::string>{
                Padded(std::string(22, ' ') + testing::kMenuRow2),
                Padded("Nome              : Luigi"),
                Padded("Password          : ***"),
                Padded("Codice            : xyz"),
                Padded("Livello di accesso:  2"),
                blank,
                Padded("Confermi l'inserimento? (S/N)"),
                blank}));
  EXPECT_EQ(At(confirm).at(3, 1).attr, 0x0F);
  EXPECT_EQ(At(confirm).at(25, 80).attr, 0x0F);

  EXPECT_EQ(Names(StoredUsers()), (std::vector<std::string>{"Supervisor", "Mario", "Luigi", "Zeno"}));
  const UserRecord luigi = Stored("Luigi");
  EXPECT_EQ(luigi.code.Str(), "xyz");
  EXPECT_EQ(luigi.access_level, 2);
  EXPECT_TRUE(PasswordMatches("PW1", luigi.passwd.View()));
  EXPECT_EQ(desk.current_user, logged_in);
}

// Once the name is accepted only the summary ends the command: Esc gives
// the empty answer, which the code refuses and the level takes as 0.
TEST_F(AddUserTest, EscEverywhereStillEndsAtTheSummaryWithAUserWithoutPassword) {
  Step("Nuovo{Enter}");
  const std::size_t esc_code = Step("{Esc}");
  const std::size_t code = Step("n01{Enter}");
  Step("{Esc}{Esc}{Esc}");
  const std::size_t confirm = Step("S");
  RunAddUser();
  EXPECT_TRUE(PageShows(At(code), " Inserire il codice dell'utente (3 caratteri) "));
  EXPECT_GT(code, esc_code);
  EXPECT_TRUE(PageShows(At(confirm), "Password          : "));
  EXPECT_FALSE(PageShows(At(confirm), "*"));

  const UserRecord added = Stored("Nuovo");
  EXPECT_TRUE(added.passwd.IsBlank());
  EXPECT_EQ(added.access_level, 0);
  EXPECT_EQ(added.code.Str(), "n01");

  // The new user is let in on the name alone: no password prompt.
  users->Close();
  keys.Type("nuovo{Enter}");
  Login(desk);
  EXPECT_EQ(desk.current_user, added);
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

struct LevelCase {
  const char* name;
  const char* answers;  // every answer typed at the level prompt
  int prompts;
  int level;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class AddUserLevelTest : public AddUserTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(AddUserLevelTest, TheLevelIsTheNumberValueOfTheAnswer) {
  const LevelCase& c = GetParam();
  Step("Nuovo{Enter}n01{Enter}{Enter}{Enter}");
  Step(c.answers);
  Step("s");
  RunAddUser();
  EXPECT_EQ(PromptsShown("Inserire il livello di accesso"), c.prompts);
  EXPECT_EQ(Stored("Nuovo").access_level, c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AddUserLevelTest,
    ::testing::Values(LevelCase{"Two", "2{Enter}", 1, 2},
                      LevelCase{"Empty", "{Enter}", 1, 0},
                      LevelCase{"NoNumber", "abc{Enter}", 1, 0},
                      LevelCase{"NumberFirst", " 1 abc{Enter}", 1, 1},
                      LevelCase{"ThreeAndAHalfAskedAgain", "3{Enter}1.5{Enter}-1{Enter}1{Enter}", 4, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(AddUserTest, ANameAlreadyPresentInAnyLetterCaseIsRefused) {
  const auto before = StoredUsers();
  for (const char* name : {"Mario", "mario", "MARIO", "Mario   ", "supervisor"}) {
    SCOPED_TRACE(name);
    keys.reads.clear();
    Step(std::string(name) + "{Enter}");
    const std::size_t box_key = Step("x");
    RunAddUser();
    EXPECT_TRUE(PageShows(At(box_key), "Utente già presente"));
    EXPECT_TRUE(PageShows(At(box_key), "Premere un tasto"));
    EXPECT_EQ(StoredUsers(), before);
    EXPECT_EQ(desk.current_user.name.Trimmed(), "Supervisor");
  }
}

// A user without a name could be let in by anyone pressing Esc at the
// login: an empty name (Esc, Enter alone, blanks only) is asked again.
TEST_F(AddUserTest, AnEmptyNameIsAskedAgain) {
  const auto before = StoredUsers();
  Step("{Esc}");
  Step("{Enter}");
  Step("   {Enter}");
  const std::size_t code = Step("Nuovo{Enter}");
  Step("n01{Enter}{Enter}{Enter}0{Enter}s");
  RunAddUser();
  EXPECT_EQ(PromptsShown("Inserire il nome del nuovo utente"), 4);
  EXPECT_FALSE(PageShows(At(code), "Utente già presente"));
  const std::vector<UserRecord> after = StoredUsers();
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const UserRecord& u : after) EXPECT_FALSE(u.name.IsBlank());
  EXPECT_EQ(Stored("Nuovo").code.Str(), "n01");
}

TEST_F(AddUserTest, NoAtTheSummaryWritesNothing) {
  const auto before = StoredUsers();
  Step("Nuovo{Enter}n01{Enter}{Enter}{Enter}1{Enter}");
  Step("xy{Enter}n");  // keys other than S and N are ignored
  RunAddUser();
  EXPECT_EQ(StoredUsers(), before);
}

}  // namespace
}  // namespace quilop
