// The real quilop and quilop-init, in a real terminal (tmux, 80 x 25): a
// data folder made by the installer, then start-up, login, the main menu's
// gates and the ways the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/config_record.h"
#include "install/installer.h"
#include "program/program.h"
#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/table_store.h"
#include "records/product_record.h"
#include "support/test_support.h"
#include "screens/users/login.h"
#include "records/password.h"
#include "records/user_record.h"
#include "records/users_table.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = kTestPassword;
constexpr const char* kMenuTitle = kMainMenuTitle;

std::string Init() { return Quoted(TmuxSession::Program("quilop-init").string()); }

class StartupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    data = PrepareDataFolder(folder.path() / "dati", "--festival 'Festa di prova'");
    // More users, through the users API as the setup menu would add them.
    InFolder(data, [] {
      Table users = OpenUsersTable();
      for (auto [name, level, code] : {std::tuple{"Cassa", 0, "001"}, std::tuple{"Lettore", 1, "002"}}) {
        UserRecord u;
        u.name.Set(name);
        u.access_level = static_cast<std::int16_t>(level);
        u.code.Set(code);
        users.Insert(UserToRow(u));
      }
    });
  }

  // Starts quilop in the data folder, under a shell that tells how it ended.
  void Start() {
    desk = std::make_unique<DeskSession>(data);
    tmux = &desk->tmux();
  }
  int ExitCode() { return desk->ExitCode(); }
  void Answer(std::string_view wait, std::string_view text) { ASSERT_TRUE(desk->Answer(wait, text)); }
  bool WaitForMenu() { return desk->WaitForMainMenu(); }
  std::string Log() const { return ReadAll(data / kAccessLogFile); }

  TempFolder folder;
  fs::path data;
  std::unique_ptr<DeskSession> desk;
  TmuxSession* tmux = nullptr;
};

TEST_F(StartupEndToEnd, NormalUserWithoutPasswordIsKeptToSalesAndLeavesWithEsc) {
  Start();
  ASSERT_TRUE(tmux->WaitFor("Accesso al sistema")) << tmux->CaptureText();
  std::vector<std::string> rows = tmux->Capture();
  EXPECT_EQ(rows[0], std::string(32, ' ') + "Festa di prova");
  EXPECT_EQ(rows[4], std::string(30, ' ') + "Accesso al sistema");
  Answer("Inserire nome", "Cassa");
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  EXPECT_NE(Log().find(" Cassa ha avuto accesso al sistema\r\n"), std::string::npos) << Log();

  for (const char* choice : {"2", "3", "4"}) {
    SCOPED_TRACE(choice);
    tmux->SendText(choice);
    ASSERT_TRUE(tmux->WaitFor("Premere un tasto")) << tmux->CaptureText();
    EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos);
    tmux->SendText("x");
    ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  }
  // Sales is open to every level; with an empty catalogue it comes back
  // once the day is confirmed.
  tmux->SendText("1");
  ASSERT_TRUE(tmux->WaitFor("Inserire o confermare la data")) << tmux->CaptureText();
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();

  tmux->SendKeys({"Escape"});
  EXPECT_EQ(ExitCode(), 0) << tmux->CaptureText();
  for (const std::string& row : tmux->Capture()) EXPECT_EQ(row.find(kMenuTitle), std::string::npos);
}

TEST_F(StartupEndToEnd, SupervisorGetsInWithTheRightPasswordAtTheSecondAttempt) {
  Start();
  Answer("Inserire nome", "supervisor");
  Answer("tentativo #1", "sbagliata");
  Answer("tentativo #2", kPassword);
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  std::string log = Log();
  EXPECT_NE(log.find(" supervisor ha avuto accesso al sistema\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tentato"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(StartupEndToEnd, ThreeWrongPasswordsEndWithAccessoNegatoStillVisible) {
  Start();
  Answer("Inserire nome", "Supervisor");
  Answer("tentativo #1", "uno");
  Answer("tentativo #2", "due");
  Answer("tentativo #3", "tre");
  EXPECT_EQ(ExitCode(), exit_code::kAccessRefused) << tmux->CaptureText();
  EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos) << tmux->CaptureText();
  std::string log = Log();
  EXPECT_NE(log.find(" Tentato Accesso con Supervisor password errata\r\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(StartupEndToEnd, UnknownNameGetsItsBoxAndItsLogLine) {
  Start();
  Answer("Inserire nome", "Nessuno");
  ASSERT_TRUE(tmux->WaitFor("Utente non presente, ACCESSO NEGATO")) << tmux->CaptureText();
  EXPECT_NE(tmux->CaptureText().find("Premere un Tasto"), std::string::npos);
  tmux->SendText("x");
  EXPECT_EQ(ExitCode(), exit_code::kAccessRefused) << tmux->CaptureText();
  EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos);
  std::string log = Log();
  ASSERT_GE(log.size(), 20u);
  EXPECT_EQ(log.substr(19), " Tentato Accesso con Nessuno\r\n");
}

TEST_F(StartupEndToEnd, MissingMainMenuLeavesItsErrorOnTheTerminal) {
  fs::remove(data / kMainMenuFile);
  Start();
  Answer("Inserire nome", "Lettore");
  EXPECT_EQ(ExitCode(), exit_code::kFailure) << tmux->CaptureText();
  // The last screen stays on the terminal, the shell's output below it.
  std::vector<std::string> rows = tmux->Capture();
  EXPECT_EQ(rows[0], "Errore non controllato N. 53") << tmux->CaptureText();
  EXPECT_EQ(rows[1], "EXIT=2");

}

TEST_F(StartupEndToEnd, WithoutATerminalItSaysWhyAndTouchesNothing) {
  Ran r = Shell("cd " + Quoted(data.string()) + " && " +
                Quoted(TmuxSession::Program("quilop").string()) + " </dev/null");
  EXPECT_EQ(r.status, exit_code::kNoTerminal);
  EXPECT_EQ(r.output.rfind("quilop: ", 0), 0u) << r.output;
  EXPECT_FALSE(fs::exists(data / kAccessLogFile));
}

// --- The installer -----------------------------------------------------

class InstallerEndToEnd : public ::testing::Test {
 protected:
  TempFolder folder;
};

const char* const kInstalled[] = {"QUILOP.MNU", "INTER.MNU",  "SETUP.MNU", "TIcKET.FRM",
                                  "QUILOP.CFG", "ARTICLE.DAT", "USERS.DAT"};

TEST_F(InstallerEndToEnd, HelpTellsHowToUseIt) {
  Ran help = Shell(Init() + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"Uso: quilop-init [--demo] [--festival NOME]", "--force", "[CARTELLA]",
                           "echo segreta | quilop-init"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text << "\n" << help.output;
  Ran wrong = Shell(Init() + " --nonesiste x");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_FALSE(fs::exists("x"));
}

TEST_F(InstallerEndToEnd, WritesEveryFileWithThePasswordFromStandardInput) {
  Ran r = RunInit("--demo --festival 'Sagra dell'\"'\"'uva' nuova/cartella");
  ASSERT_EQ(r.status, 0) << r.output;
  const fs::path data = folder.path() / "nuova" / "cartella";
  for (const char* name : kInstalled) {
    EXPECT_TRUE(fs::exists(data / name)) << name;
    EXPECT_NE(r.output.find(std::string(name) + ": scritto"), std::string::npos) << r.output;
  }
  ConfigRecord config = DecodeConfig(ReadAll(data / kConfigFile));
  EXPECT_EQ(config.printer_name.Trimmed(), kDefaultPrinter);
  EXPECT_EQ(config.festival_name.Trimmed(), "Sagra dell'uva");
  EXPECT_NE(ReadAll(data / kTicketFormFile).find("Sagra dell'uva"), std::string::npos);
  InFolder(data, [] {
    Table users = OpenUsersTable();
    ASSERT_EQ(users.RecordCount(), 1);
    users.SelectIndex("Name");
    UserRecord s = UserFromRow(users.Retrieve());
    EXPECT_EQ(s.name.Trimmed(), "Supervisor");
    EXPECT_EQ(s.access_level, kLevelSupervisor);
    EXPECT_TRUE(PasswordMatches(kPassword, s.passwd.View()));
    Table products(kProductsFile, kProductsTable, ProductLayout());
    EXPECT_EQ(products.RecordCount(), static_cast<long>(DemoCatalogue().size()));
    products.SelectIndex(kCodeIndex);  // both indexes are there
    products.SelectIndex(kDescriptionIndex);
  });
  // Nothing of the password in clear anywhere in the folder.
  for (const auto& entry : fs::directory_iterator(data))
    EXPECT_EQ(ReadAll(entry.path()).find(kPassword), std::string::npos) << entry.path();
}

TEST_F(InstallerEndToEnd, WithoutAFolderPreparesTheCurrentOne) {
  Ran r = RunInit("");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* name : kInstalled) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
}

TEST_F(InstallerEndToEnd, KeepsWhatIsThereUnlessForced) {
  ASSERT_EQ(RunInit("dati").status, 0);
  const fs::path data = folder.path() / "dati";
  std::ofstream(data / "quilop.mnu", std::ios::trunc) << "mio menu";  // another letter case
  fs::remove(data / "QUILOP.MNU");
  const std::string users_before = ReadAll(data / kUsersFile);

  // No password is asked when the users are kept: standard input is empty.
  Ran again = RunInit("--festival Altra dati", std::nullopt);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("quilop.mnu esiste già: lasciato com'è"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("USERS.DAT esiste già: lasciato com'è"), std::string::npos);
  EXPECT_EQ(ReadAll(data / "quilop.mnu"), "mio menu");
  EXPECT_FALSE(fs::exists(data / "QUILOP.MNU"));
  EXPECT_EQ(ReadAll(data / kUsersFile), users_before);
  EXPECT_EQ(DecodeConfig(ReadAll(data / kConfigFile)).festival_name.Trimmed(), "");

  Ran forced = RunInit("--force --festival Altra dati", "Nuova");
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(ReadAll(data / "quilop.mnu"), MainMenuText());
  EXPECT_EQ(DecodeConfig(ReadAll(data / kConfigFile)).festival_name.Trimmed(), "Altra");
  InFolder(data, [] {
    Table users = OpenUsersTable();
    ASSERT_EQ(users.RecordCount(), 1);
    users.SelectIndex("Name");
    EXPECT_TRUE(PasswordMatches("nuova", UserFromRow(users.Retrieve()).passwd.View()));
  });
}

TEST_F(InstallerEndToEnd, RerunGivesAKeptCatalogueBackItsIndexes) {
  ASSERT_EQ(RunInit("dati").status, 0);
  const fs::path data = folder.path() / "dati";
  InFolder(data, [] {
    // What a missing catalogue turns into when the archive opens it: a
    // table without indexes. One product was added behind the desk's back.
    DeleteTableFile(kProductsFile);
    Table products(kProductsFile, kProductsTable, ProductLayout());
    ProductRecord p;
    p.codice.Set("001");
    p.descrizione.Set("Birra media");
    p.prezzo = 5000;
    products.Insert(ProductToRow(p));
  });

  Ran again = RunInit("dati", std::nullopt);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("ARTICLE.DAT esiste già: lasciato com'è, indici controllati"),
            std::string::npos)
      << again.output;
  InFolder(data, [] {
    Table products(kProductsFile, kProductsTable, ProductLayout());
    products.SelectIndex(kCodeIndex);
    ASSERT_TRUE(products.HasCurrent());
    EXPECT_EQ(ProductFromRow(products.Retrieve()).descrizione.Trimmed(), "Birra media");
    products.SelectIndex(kDescriptionIndex);
    EXPECT_EQ(products.RecordCount(), 1);
  });
}

TEST_F(InstallerEndToEnd, RefusedPasswordsWriteNothing) {
  struct Case {
    const char* password;
    const char* message;
  };
  for (const Case& c : {Case{"", "non può essere vuota"}, Case{"   ", "non può essere vuota"},
                        Case{"sedicicaratteri!", "al massimo 15"}}) {
    SCOPED_TRACE(c.password);
    Ran r = RunInit("dati", c.password);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists("dati"));  // not even the folder
  }
}

TEST_F(InstallerEndToEnd, OnATerminalThePasswordIsAskedTwiceWithoutEcho) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  for (bool same : {false, true}) {
    SCOPED_TRACE(same);
    const fs::path data = folder.path() / (same ? "uguali" : "diverse");
    TmuxSession tmux(ThenExitCode(Init() + " " + Quoted(data.string())));
    ASSERT_TRUE(tmux.WaitFor("Password del Supervisor")) << tmux.CaptureText();
    tmux.SendText("Nascosta");
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Ripetere la password")) << tmux.CaptureText();
    tmux.SendText(same ? "Nascosta" : "Altra");
    tmux.SendKeys({"Enter"});
    EXPECT_EQ(ExitCodeShown(tmux), same ? 0 : 1) << tmux.CaptureText();
    EXPECT_EQ(tmux.CaptureText().find("Nascosta"), std::string::npos) << tmux.CaptureText();
    EXPECT_EQ(fs::exists(data / kUsersFile), same);
    if (!same) {
      EXPECT_NE(tmux.CaptureText().find("non coincidono"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quilop::testing
