#include "program/setup_menu.h"

#include <filesystem>

#include "install/installer.h"
#include "records/config_record.h"
#include "records/desk_files.h"
#include "support/desk_fixture.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::MakeUsersTable;
using testing::PageShows;
using testing::StoredUsers;

const char kMainTitle[] = "CASSA DELLA FESTA - Menu principale";
const char kSetupItem[] = "Mostra il modulo scontrino";

class SetupMenuTest : public testing::DeskTest {
 protected:
  void SetUp() override {
    testing::InstallMenus();
    MakeUsersTable({{"Supervisor", "", 2, "000"}, {"Lettore", "", 1, "001"}, {"Mario", "", 2, "002"}});
    desk.config.printer_name.Set("STAMPA.TXT");
    desk.config.festival_name.Set("Sagra");
    // The main menu's screen under the setup menu: its title on row 2.
    con.SetColors(15, 1);
    con.ClearWindow();
    con.MoveCursor(2, 23);
    con.PutText(kMainTitle);
  }
  void LogIn(std::string_view name) {
    for (const UserRecord& u : StoredUsers())
      if (u.name.Trimmed() == name) desk.current_user = u;
  }
  std::size_t KeyIndex(const std::string& key, std::size_t from = 0) const {
    for (std::size_t i = from; i < keys.reads.size(); ++i)
      if (keys.reads[i].first == key) return i;
    ADD_FAILURE() << "key never read: " << key;
    return keys.reads.size() - 1;
  }
  void RunSetup(std::string_view script) {
    RunToEnd(script, [&] { SetupMenu(desk); });
  }
  // What the choice opens, as the screen shows it while the command waits.
  Page Opened(const std::string& choice) {
    RunUntilWaiting(choice, [&] { SetupMenu(desk); });
    return con.page(0);
  }
};

TEST_F(SetupMenuTest, ReadOnlyUserListsUsersAndSeesTheFormAndIsDeniedEveryChange) {
  LogIn("Lettore");
  const auto users_before = StoredUsers();
  const ConfigRecord config_before = desk.config;
  for (const char* choice : {"1", "2", "4", "5", "7", "8", "9", "0"}) {
    SCOPED_TRACE(choice);
    keys.reads.clear();
    RunSetup(std::string(choice) + "x{Esc}");
    const Page& box = FrameAtKey(keys, 1);
    EXPECT_TRUE(PageShows(box, "Accesso negato"));
    EXPECT_TRUE(PageShows(box, "Impostazioni"));  // over the menu
    EXPECT_TRUE(PageShows(FrameAtKey(keys, 2), kSetupItem));
    EXPECT_FALSE(PageShows(FrameAtKey(keys, 2), "Accesso negato"));
    EXPECT_EQ(StoredUsers(), users_before);
    EXPECT_EQ(desk.config, config_before);
  }
  EXPECT_TRUE(PageShows(Opened("3"), "Livelli di accesso: 0=Normale 1=ReadOnly 2=Supervisor"));
  EXPECT_TRUE(PageShows(Opened("6"), "Ricevuta non fiscale"));
}

TEST_F(SetupMenuTest, SupervisorReachesEveryCommand) {
  LogIn("Supervisor");
  const std::pair<const char*, const char*> cases[] = {
      {"1", " Inserire il nome del nuovo utente "},
      {"2", " Inserire il nome dell'utente da eliminare  "},
      {"3", "Livelli di accesso: 0=Normale 1=ReadOnly 2=Supervisor"},
      {"4", " Inserire la nuova password "},  // this supervisor has none to ask first
      {"5", "Stai eliminando tutti gli utenti, sei Sicuro? (S/N)"},
      {"6", "Ricevuta non fiscale"},
      {"7", "Inserire il nome della periferica di stampa"},
      {"8", "Inserire il nome della festa"},
      {"9", "Reparto da aggiungere o cambiare (vuoto: fine)"},
      {"0", "Codice del prodotto (vuoto: fine)"},  // the hot key of item 10
  };
  for (const auto& [choice, shows] : cases) {
    SCOPED_TRACE(choice);
    const Page opened = Opened(choice);
    EXPECT_TRUE(PageShows(opened, shows));
    EXPECT_FALSE(PageShows(opened, "Accesso negato"));
  }
}

TEST_F(SetupMenuTest, SettingsReachTheFileOnlyWhenTheMenuIsLeftAndEscWritesThemAnyway) {
  LogIn("Supervisor");
  ConfigRecord stored = desk.config;
  stored.reserved.fill('R');
  WriteConfig(stored);
  desk.config = ReadConfig();

  // A new printer name, and the menu is back: the file still has the old one.
  std::string script = "7";
  for (int i = 0; i < 10; ++i) script += "{Backspace}";
  RunUntilWaiting(script + "LPT9{Enter}", [&] { SetupMenu(desk); });
  EXPECT_TRUE(PageShows(con.page(0), kSetupItem));
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "LPT9");
  EXPECT_EQ(ReadConfig().printer_name.Trimmed(), "STAMPA.TXT");

  // Leaving writes the settings, the reserved bytes as they were read.
  RunSetup("{Esc}");
  EXPECT_EQ(ReadConfig(), desk.config);
  EXPECT_EQ(ReadConfig().reserved, stored.reserved);

  // Nothing changed, no file: leaving writes one all the same.
  std::filesystem::remove(kConfigFile);
  RunSetup("{Esc}");
  EXPECT_EQ(ReadConfig(), desk.config);
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), kRows);
}

// A SETUP.MNU written before the stations (eight items, keys 1 to 8)
// keeps working: 9 and 0 are no keys of it and do nothing.
TEST_F(SetupMenuTest, AMenuFileWithoutTheStationItemsKeepsWorking) {
  LogIn("Supervisor");
  std::vector<std::string> lines;
  const std::string text = SetupMenuText();
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  ASSERT_EQ(lines[0], "10");
  lines[0] = "8";
  lines.erase(lines.begin() + 4 + 16, lines.begin() + 4 + 20);  // items 9 and 10, with their help
  ASSERT_EQ(lines[4 + 16], "1234567890");
  lines[4 + 16] = "12345678";
  std::string old;
  for (const std::string& l : lines) old += l + "\r\n";
  testing::WriteFile(kSetupMenuFile, old);
  keys.reads.clear();
  RunSetup("90{Esc}");
  for (const auto& read : keys.reads) {
    EXPECT_TRUE(PageShows(read.second, kSetupItem));
    EXPECT_FALSE(PageShows(read.second, "Reparti"));
    EXPECT_FALSE(PageShows(read.second, "Reparto da aggiungere"));
  }
  EXPECT_TRUE(PageShows(Opened("8"), "Inserire il nome della festa"));
}

// The setup screens keep the main menu's rows 1 and 2 in view, until a
// command hands the whole screen back: from then on the menu is painted
// over all 25 rows.
TEST_F(SetupMenuTest, AfterTheFormTheListOrDeleteAllTheMenuAlsoClearsRowsOneAndTwo) {
  LogIn("Supervisor");
  const std::pair<const char*, bool> cases[] = {
      {"6x", true}, {"3x", true}, {"5n", true}, {"7{Esc}", false}, {"8{Esc}", false}};
  for (const auto& [command, whole_screen] : cases) {
    SCOPED_TRACE(command);
    con.MoveCursor(2, 23);
    con.PutText(kMainTitle);
    keys.reads.clear();
    RunSetup(std::string(command) + "{Esc}");
    EXPECT_TRUE(PageShows(FrameAtKey(keys, 0), kMainTitle));  // the first painting
    const Page& after = FrameAtKey(keys, keys.reads.size() - 1);
    EXPECT_TRUE(PageShows(after, kSetupItem));
    EXPECT_EQ(PageShows(after, kMainTitle), !whole_screen);
  }
}

TEST_F(SetupMenuTest, DeleteAllUsersLeavesTheTableOpenAndTheUserAsTheSupervisor) {
  LogIn("Mario");
  keys.Type("5s1{Enter}{Enter}x");  // delete all, the new password empty
  keys.Type("4{Enter}{Enter}x");    // now the supervisor: the password change is open
  keys.Type("3x{Esc}");
  RunSetup("");
  const std::size_t change = KeyIndex("4");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, change + 1), " Inserire la nuova password "));
  EXPECT_TRUE(PageShows(FrameAtKey(keys, change + 3), "Password Cambiata!"));
  const std::size_t list = KeyIndex("3", change);
  EXPECT_TRUE(PageShows(FrameAtKey(keys, list + 1), "Supervisor                     000  2"));
  EXPECT_EQ(desk.current_user.name.Trimmed(), "Supervisor");
  ASSERT_EQ(StoredUsers().size(), 1u);
  EXPECT_EQ(StoredUsers()[0], desk.current_user);
}

TEST_F(SetupMenuTest, AMissingUsersTableOrMenuFileIsAMissingFile) {
  LogIn("Supervisor");
  std::filesystem::remove(kSetupMenuFile);
  EXPECT_EQ(testing::FailureNumber([&] { SetupMenu(desk); }), failure::kFileNotFound);
  testing::InstallMenus();
  std::filesystem::remove(kUsersFile);
  EXPECT_EQ(testing::FailureNumber([&] { SetupMenu(desk); }), failure::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(kUsersFile));  // no empty table in its place
}

}  // namespace
}  // namespace quilop
