#include "screens/users/login.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "support/desk_fixture.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/central/ship_watch.h"

namespace quilop {
namespace {

using testing::AnyFrameShows;
using testing::DeskTest;
using testing::MakeUsersTable;
using testing::Padded;
using testing::PageShows;
using testing::ReadFile;
using testing::WriteFile;

constexpr char kStamp[] = "24-06-1995 18:30:02";

class LoginTest : public DeskTest {
 protected:
  // Runs the login on the keys; the exit code when it ended the program,
  // -1 when it let the user in.
  int RunLogin(std::string_view script) {
    keys.Type(script);
    try {
      Login(desk);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  std::string Log() const { return ReadFile(kAccessLogFile); }
  int Prompts(int attempt) const {
    int frames = 0;
    const std::string prompt = "Inserire la password, tentativo #" + std::to_string(attempt);
    for (const auto& read : keys.reads) frames += PageShows(read.second, prompt) ? 1 : 0;
    return frames;
  }
  // Where "Accesso negato" stands after a refusal: column 1, in light grey
  // on black, the cursor at the start of the next row.
  void ExpectRefusedOnScreen() {
    int row = con.CursorRow() - 1;
    ASSERT_GE(row, 1);
    EXPECT_EQ(Row(row), Padded("Accesso negato"));
    EXPECT_EQ(con.CursorColumn(), 1);
    EXPECT_EQ(con.ScreenColor(row, 1), 0x07);
    EXPECT_EQ(con.Foreground(), 7);
    EXPECT_EQ(con.Background(), 0);
  }
};

TEST_F(LoginTest, ScreenShowsTheFestivalOnRowOneAndTheTitleOnRowFive) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  desk.config.festival_name.Set("Sagra del Tortello");
  EXPECT_THROW(Login(desk), ScriptExhausted);  // waiting for the name
  const Page& shown = keys.shown();
  EXPECT_EQ(PageRow(shown, 1), Padded(std::string(30, ' ') + "Sagra del Tortello"));
  EXPECT_EQ(PageRow(shown, 5), Padded(std::string(30, ' ') + "Accesso al sistema"));
  EXPECT_TRUE(PageShows(shown, " Inserire nome "));
  // White on black around the name box.
  EXPECT_EQ(shown.at(1, 31).attr, 0x0F);
  EXPECT_EQ(shown.at(25, 80).attr, 0x0F);
}

TEST_F(LoginTest, UserWithoutPasswordEntersWithTheNameAloneAsTyped) {
  MakeUsersTable({{"Mario", "", 0, "001"}, {"Zoe", "", 2, "002"}});
  // Only the name is in the script: a password prompt would run it out.
  EXPECT_EQ(RunLogin("mario{Enter}"), -1);
  EXPECT_EQ(desk.current_user.name.Trimmed(), "Mario");
  EXPECT_EQ(desk.current_user.code.Trimmed(), "001");
  EXPECT_EQ(Prompts(1), 0);
  EXPECT_EQ(Log(), std::string(kStamp) + " mario ha avuto accesso al sistema\r\n");
}

// On a festival till the users' copy from the store may land while the
// name is typed, before the store's watch hears of it: the name is looked
// up in the table under the name by then.
TEST_F(LoginTest, OnAFestivalTillTheNameIsLookedUpInTheUsersAsTheyAreOnceTyped) {
  MakeUsersTable({{"Mario", "", 0, "001"}, {"Luca", "", 0, "L01"}});
  ASSERT_EQ(::rename(kUsersFile, "USERS.new"), 0);
  MakeUsersTable({{"Mario", "", 0, "001"}});
  central::ShipWatch watch;
  desk.ship = &watch;
  bool copied = false;
  keys.on_key = [&](const std::string&) {
    if (!copied) copied = ::rename("USERS.new", kUsersFile) == 0;  // as the copy puts it in place
  };
  EXPECT_EQ(RunLogin("luca{Enter}"), -1);
  EXPECT_TRUE(copied);
  EXPECT_EQ(desk.current_user.code.Trimmed(), "L01");
  desk.ship = nullptr;
}

TEST_F(LoginTest, RightPasswordAtTheSecondAttemptLogsOneGrantedLine) {
  MakeUsersTable({{"Anna", "segreta", 1, "003"}});
  // The stored password is matched without regard to letter case.
  EXPECT_EQ(RunLogin("Anna{Enter}sbagliata{Enter}SEGRETA{Enter}"), -1);
  EXPECT_EQ(desk.current_user.access_level, 1);
  EXPECT_GT(Prompts(1), 0);
  EXPECT_GT(Prompts(2), 0);
  EXPECT_EQ(Prompts(3), 0);
  EXPECT_EQ(Log(), std::string(kStamp) + " Anna ha avuto accesso al sistema\r\n");
}

TEST_F(LoginTest, ThreeWrongPasswordsRefuseWithOneLogLineAndNoPasswordAnywhere) {
  MakeUsersTable({{"Anna", "segreta", 1, "003"}});
  // The third attempt is empty: a failed attempt like the others.
  EXPECT_EQ(RunLogin("Anna{Enter}primo{Enter}secondo{Enter}{Enter}"), exit_code::kAccessRefused);
  EXPECT_GT(Prompts(1), 0);
  EXPECT_GT(Prompts(2), 0);
  EXPECT_GT(Prompts(3), 0);
  EXPECT_EQ(Log(), std::string(kStamp) + " Tentato Accesso con Anna password errata\r\n");
  ExpectRefusedOnScreen();
  // Neither typed password nor the right one reached any file.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string bytes = ReadFile(entry.path().filename().string());
    for (const char* secret : {"primo", "secondo", "segreta", "SEGRETA", "PRIMO", "SECONDO"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
  }
}

TEST_F(LoginTest, UnknownNameShowsItsBoxLogsTheNameAndRefuses) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  EXPECT_EQ(RunLogin("Luigi{Enter}x"), exit_code::kAccessRefused);
  // The box was up while the program waited for the last key.
  const Page& box = keys.reads.back().second;
  EXPECT_TRUE(PageShows(box, " Utente non presente, ACCESSO NEGATO"));
  EXPECT_TRUE(PageShows(box, "Premere un Tasto"));
  EXPECT_EQ(Log(), std::string(kStamp) + " Tentato Accesso con Luigi\r\n");
  EXPECT_EQ(desk.current_user, UserRecord{});
  ExpectRefusedOnScreen();
}

TEST_F(LoginTest, EscAtTheNamePromptIsAnEmptyNameThatIsNotFound) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  EXPECT_EQ(RunLogin("Mar{Esc}{Enter}"), exit_code::kAccessRefused);
  EXPECT_TRUE(PageShows(keys.reads.back().second, " Utente non presente, ACCESSO NEGATO"));
  EXPECT_EQ(Log(), std::string(kStamp) + " Tentato Accesso con \r\n");
}

// A user row with no name (left by an older version, or written by hand)
// never lets an empty name in: the empty name is refused as unknown.
TEST_F(LoginTest, AnEmptyNameIsRefusedEvenWhenARowWithoutANameExists) {
  MakeUsersTable({{"", "", 2, "999"}, {"Mario", "", 0, "001"}});
  for (const char* script : {"{Esc}x", "{Enter}x", "   {Enter}x"}) {
    SCOPED_TRACE(script);
    std::filesystem::remove(kAccessLogFile);
    keys.reads.clear();
    EXPECT_EQ(RunLogin(script), exit_code::kAccessRefused);
    EXPECT_TRUE(PageShows(keys.reads.back().second, " Utente non presente, ACCESSO NEGATO"));
    EXPECT_EQ(Log(), std::string(kStamp) + " Tentato Accesso con \r\n");
    EXPECT_EQ(desk.current_user, UserRecord{});
  }
}

TEST_F(LoginTest, EveryRunAppendsItsLineWithItsOwnStamp) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  WriteFile(kAccessLogFile, "05-03-2024 18:30:02 Mario ha avuto accesso al sistema\r\n");
  EXPECT_EQ(RunLogin("Mario{Enter}"), -1);
  clock.Set("12-31-2024", "23:59:59");
  EXPECT_EQ(RunLogin("Nessuno{Enter}{Enter}"), exit_code::kAccessRefused);
  EXPECT_EQ(Log(),
            "05-03-2024 18:30:02 Mario ha avuto accesso al sistema\r\n"
            "24-06-1995 18:30:02 Mario ha avuto accesso al sistema\r\n"
            "31-12-2024 23:59:59 Tentato Accesso con Nessuno\r\n");
}

TEST_F(LoginTest, MissingUsersTableIsFileNotFoundAndCreatesNothing) {
  try {
    Login(desk);
    FAIL() << "the login went on without a users table";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kFileNotFound);
  }
  EXPECT_FALSE(FileNameExists(kUsersFile));
}

TEST_F(LoginTest, AccessLogThatCannotBeWrittenStopsBeforeTheNameIsAsked) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  ASSERT_EQ(::mkdir(kAccessLogFile, 0755), 0);  // a folder where the log should be
  keys.Type("Mario{Enter}");
  EXPECT_THROW(Login(desk), Failure);
  EXPECT_EQ(keys.KeysLeft(), 6u);  // not one key read
}

TEST_F(LoginTest, AnAccessLevelOutOfItsRangeIsRefusedNotCutToASupervisor) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  // What another program (or a damaged disk) may leave in the file: 65538
  // is 2, Supervisor, once cut to 16 bits.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(kUsersFile, &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA ignore_check_constraints = ON;"
                         "UPDATE \"Tabella\" SET \"ACCESSLEVEL\" = 65538",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  keys.Type("Mario{Enter}");
  // The store's check of the file refuses it at the open (84); were the row
  // handed out, its decoder would (6). Either way nobody gets in.
  const int number = testing::FailureNumber([this] { Login(desk); });
  EXPECT_TRUE(number == failure::kNotATableFile || number == failure::kOverflow) << number;
  EXPECT_NE(desk.current_user.access_level, kLevelSupervisor);
  EXPECT_EQ(Log().find("ha avuto accesso"), std::string::npos) << Log();
}

TEST_F(LoginTest, ANamedPipeInTheAccessLogsPlaceIsRefusedWithoutWaiting) {
  MakeUsersTable({{"Mario", "", 0, "001"}});
  ASSERT_EQ(::mkfifo(kAccessLogFile, 0600), 0);  // nobody reads it
  keys.Type("Mario{Enter}");
  EXPECT_EQ(testing::FailureNumber([this] { Login(desk); }), failure::kBadFileMode);
  EXPECT_EQ(keys.KeysLeft(), 6u);
}

}  // namespace
}  // namespace quilop
