// Users added through the setup menu of the real program, in a real terminal
// (tmux, 80 x 25): the supervisor adds a cashier with a password and a
// read-only user without one; on the next runs each logs in and meets the
// gates of their level; History.LOG holds the three logins.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/fixed_text.h"
#include "records/desk_files.h"
#include "records/password.h"
#include "records/users_table.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// Adds a user through setup choice 1; the setup menu is on the screen.
void AddUser(DeskSession& desk, const std::string& name, const std::string& code,
             const std::string& password, const std::string& level) {
  TmuxSession& tmux = desk.tmux();
  tmux.SendText("1");
  ASSERT_TRUE(desk.Answer("Inserire il nome del nuovo utente", name));
  ASSERT_TRUE(desk.Answer("Inserire il codice dell'utente", code));
  ASSERT_TRUE(desk.Answer(" Inserire la password ", password));
  ASSERT_TRUE(desk.Answer("Re-Inserire la password", password));
  ASSERT_TRUE(desk.Answer("Inserire il livello di accesso", level));
  ASSERT_TRUE(tmux.WaitFor("Confermi l'inserimento? (S/N)")) << tmux.CaptureText();
  // The password as stars only (the pane drops trailing blanks).
  const std::vector<std::string> rows = tmux.Capture();
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      TrimRight("Password          : " + std::string(password.size(), '*'))),
            rows.end())
      << tmux.CaptureText();
  tmux.SendText("s");
  ASSERT_TRUE(tmux.WaitFor("Mostra il modulo scontrino")) << tmux.CaptureText();
}

// The "Accesso negato" box, then a key and the screen that was under it.
void ExpectRefused(TmuxSession& tmux, std::string_view back_to) {
  ASSERT_TRUE(tmux.WaitFor("Accesso negato")) << tmux.CaptureText();
  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitUntil([&](const std::vector<std::string>& rows) {
    return AnyRowHas(rows, back_to) && !AnyRowHas(rows, "Accesso negato");
  })) << tmux.CaptureText();
}

TEST(SetupUsersEndToEnd, AddedUsersLogInNextTimeAndMeetTheGatesOfTheirLevel) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");

  {  // The supervisor adds a cashier (level 0, a password) and a reader (level 1, none).
    DeskSession desk(data);
    TmuxSession& tmux = desk.tmux();
    ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
    tmux.SendText("4");
    ASSERT_TRUE(tmux.WaitFor("Mostra il modulo scontrino")) << tmux.CaptureText();
    AddUser(desk, "Cassiere", "C01", "cassa", "0");
    AddUser(desk, "Lettore", "L01", "", "1");
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(desk.WaitForMainMenu());
    tmux.SendKeys({"Escape"});
    ASSERT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();
  }
  InFolder(data, [] {
    Table table = OpenUsersTable(testing::NoRetry());
    const std::optional<UserRecord> cashier = FindUserByName(table, "cassiere");
    ASSERT_TRUE(cashier);
    EXPECT_EQ(cashier->code.Str(), "C01");
    EXPECT_EQ(cashier->access_level, 0);
    EXPECT_TRUE(PasswordMatches("CASSA", cashier->passwd.View()));
    const std::optional<UserRecord> reader = FindUserByName(table, "Lettore");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->code.Str(), "L01");
    EXPECT_EQ(reader->access_level, 1);
    EXPECT_TRUE(reader->passwd.IsBlank());
  });

  {  // The cashier sells, and is refused the archive.
    DeskSession desk(data);
    TmuxSession& tmux = desk.tmux();
    ASSERT_TRUE(desk.LogIn("Cassiere", "cassa"));
    tmux.SendText("1");
    // The sales screen opens with the question of the festival day: no
    // "Accesso negato" stands in the cashier's way.
    ASSERT_TRUE(tmux.WaitFor("Inserire o confermare la data")) << tmux.CaptureText();
    tmux.SendKeys({"Enter"});
    // The cashier's own code stands on the status line of every receipt.
    ASSERT_TRUE(tmux.WaitFor("Op. C01")) << tmux.CaptureText();
    tmux.SendKeys({"End"});
    ASSERT_TRUE(desk.WaitForMainMenu());
    tmux.SendText("2");
    ExpectRefused(tmux, kMainMenuTitle);
    tmux.SendKeys({"Escape"});
    ASSERT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();
  }

  {  // The reader browses the archive, and is refused a new product.
    DeskSession desk(data);
    TmuxSession& tmux = desk.tmux();
    ASSERT_TRUE(desk.LogIn("Lettore", ""));
    tmux.SendText("2");
    ASSERT_TRUE(tmux.WaitFor("Ordinamento per Codice")) << tmux.CaptureText();
    ASSERT_TRUE(tmux.WaitFor("Codice     : 001")) << tmux.CaptureText();
    tmux.SendKeys({"Right"});
    ASSERT_TRUE(tmux.WaitFor("Codice     : 002")) << tmux.CaptureText();
    tmux.SendKeys({"C-IC"});
    ExpectRefused(tmux, "Codice     : 002");
    EXPECT_FALSE(AnyRowHas(tmux.Capture(), "Nuovo prodotto"));
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(desk.WaitForMainMenu());
    tmux.SendKeys({"Escape"});
    ASSERT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();
  }

  // One line per login, in order, with its time stamp.
  const std::string log = ReadAll(data / kAccessLogFile);
  const std::regex lines(
      "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d Supervisor ha avuto accesso al sistema\r\n"
      "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d Cassiere ha avuto accesso al sistema\r\n"
      "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d Lettore ha avuto accesso al sistema\r\n");
  EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

}  // namespace
}  // namespace quilop::testing
