// The real quilop and quilop-init, in a real terminal (tmux, 80 x 25): a
// data folder made by the installer, then start-up, login, the main menu's
// gates and the ways the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "records/config_record.h"
#include "install/installer.h"
#include "program/program.h"
#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/storage/table_store.h"
#include "records/product_record.h"
#include "support/test_support.h"
#include "screens/users/login.h"
#include "records/password.h"
#include "records/user_record.h"
#include "records/users_table.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// The login tests type this password and the installer tests match the stored one against it, so
// it must stay the one that a default RunInit or PrepareDataFolder run hands to quilop-init.
constexpr const char* kPassword = kTestPassword;
constexpr const char* kMenuTitle = kMainMenuTitle;

// Quoted because the result is pasted into shell command lines; callers append the arguments after
// a blank.
std::string Init() { return Quoted(TmuxSession::Program("quilop-init").string()); }

class StartupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    data = PrepareDataFolder(folder.path() / "dati", "--festival 'Festa di prova'");
    // More users, through the users API as the setup menu would add them.
    InFolder(data, [] {
      Table users = OpenUsersTable(testing::NoRetry());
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
    // tmux points into the object desk owns, so the two are set together: replacing desk alone
    // would leave tmux dangling.
    desk = std::make_unique<DeskSession>(data);
    tmux = &desk->tmux();
  }
  int ExitCode() { return desk->ExitCode(); }
  // A failed ASSERT returns from this helper but not from the test that called it. The test goes
  // on, and its next wait or check usually fails as well.
  void Answer(std::string_view wait, std::string_view text) { ASSERT_TRUE(desk->Answer(wait, text)); }
  bool WaitForMenu() { return desk->WaitForMainMenu(); }
  // Read afresh from disk at each call, so a test can look at the log while the program is still
  // running.
  std::string Log() const { return ReadAll(data / kAccessLogFile); }

  // Declared before desk because members are destroyed in reverse order: the terminal session goes
  // first, and the folder it runs in is removed after it.
  TempFolder folder;
  fs::path data;
  std::unique_ptr<DeskSession> desk;
  TmuxSession* tmux = nullptr;
};

TEST_F(StartupEndToEnd, NormalUserWithoutPasswordIsKeptToSalesAndLeavesWithEsc) {
  Start();
  ASSERT_TRUE(tmux->WaitFor("Accesso al sistema")) << tmux->CaptureText();
  std::vector<std::string> rows = tmux->Capture();
  // The rows are compared whole, so the column counts. The 14 characters of the title start after
  // 32 blanks and leave 34 on the right of the 80 columns; the 18 of the heading below start after
  // 30 and leave 32. Both sit one column left of the exact middle.
  EXPECT_EQ(rows[0], std::string(32, ' ') + "Festa di prova");
  EXPECT_EQ(rows[4], std::string(30, ' ') + "Accesso al sistema");
  Answer("Inserire nome", "Cassa");
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  EXPECT_NE(Log().find(" Cassa ha avuto accesso al sistema\r\n"), std::string::npos) << Log();

  // Cassa has level 0, which is refused at all three of these choices. The trace adds the choice
  // to a failure message, since the checks are the same in each round.
  for (const char* choice : {"2", "3", "4"}) {
    SCOPED_TRACE(choice);
    tmux->SendText(choice);
    ASSERT_TRUE(tmux->WaitFor("Premere un tasto")) << tmux->CaptureText();
    EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos);
    // The key closes the refusal. Waiting for the menu afterwards keeps the next choice from being
    // typed while the box is still up.
    tmux->SendText("x");
    ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  }
  // Sales is open to every level; with an empty catalogue it comes back
  // once the day is confirmed.
  tmux->SendText("1");
  ASSERT_TRUE(tmux->WaitFor("Inserire o confermare la data")) << tmux->CaptureText();
  // Enter alone accepts the date already proposed in the field.
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();

  tmux->SendKeys({"Escape"});
  EXPECT_EQ(ExitCode(), 0) << tmux->CaptureText();
  // An ordinary exit takes the menu off the terminal, unlike a refused login, whose message has to
  // stay readable.
  for (const std::string& row : tmux->Capture()) EXPECT_EQ(row.find(kMenuTitle), std::string::npos);
}

TEST_F(StartupEndToEnd, SupervisorGetsInWithTheRightPasswordAtTheSecondAttempt) {
  Start();
  // The installer stores the name as "Supervisor"; typed in small letters it still finds the user,
  // and the log line repeats it as it was typed.
  Answer("Inserire nome", "supervisor");
  Answer("tentativo #1", "sbagliata");
  Answer("tentativo #2", kPassword);
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  std::string log = Log();
  EXPECT_NE(log.find(" supervisor ha avuto accesso al sistema\r\n"), std::string::npos) << log;
  // A wrong attempt followed by the right password leaves no trace in the log: the refusal line
  // belongs to a login that fails altogether.
  EXPECT_EQ(log.find("Tentato"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(StartupEndToEnd, ThreeWrongPasswordsEndWithAccessoNegatoStillVisible) {
  Start();
  Answer("Inserire nome", "Supervisor");
  Answer("tentativo #1", "uno");
  Answer("tentativo #2", "due");
  Answer("tentativo #3", "tre");
  // The exit code is awaited before the screen is read, so the text found next is what remains
  // after the program has ended.
  EXPECT_EQ(ExitCode(), exit_code::kAccessRefused) << tmux->CaptureText();
  EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos) << tmux->CaptureText();
  std::string log = Log();
  EXPECT_NE(log.find(" Tentato Accesso con Supervisor password errata\r\n"), std::string::npos) << log;
  // Counting the line ends shows that the three wrong attempts together make one log line, not
  // three.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(StartupEndToEnd, UnknownNameGetsItsBoxAndItsLogLine) {
  Start();
  Answer("Inserire nome", "Nessuno");
  ASSERT_TRUE(tmux->WaitFor("Utente non presente, ACCESSO NEGATO")) << tmux->CaptureText();
  // The capital T sets this box apart from the "Premere un tasto" of the menu refusals; the search
  // minds letter case, so the two texts are not interchangeable.
  EXPECT_NE(tmux->CaptureText().find("Premere un Tasto"), std::string::npos);
  // The program waits for a key at this box, so its exit code does not appear until one is sent.
  tmux->SendText("x");
  EXPECT_EQ(ExitCode(), exit_code::kAccessRefused) << tmux->CaptureText();
  EXPECT_NE(tmux->CaptureText().find("Accesso negato"), std::string::npos);
  std::string log = Log();
  // substr throws when its start lies past the end, so a short or empty log has to stop the test
  // here.
  ASSERT_GE(log.size(), 20u);
  // The first 19 characters, which change from run to run, are skipped. The rest is compared up to
  // the end of the file, so this also proves that the log holds a single line.
  EXPECT_EQ(log.substr(19), " Tentato Accesso con Nessuno\r\n");
}

TEST_F(StartupEndToEnd, MissingMainMenuLeavesItsErrorOnTheTerminal) {
  // Removed after the installer has run and before the program starts. The login still works
  // without it; the error comes when the menu is due. Lettore has no password, so one answer gets
  // that far.
  fs::remove(data / kMainMenuFile);
  Start();
  Answer("Inserire nome", "Lettore");
  EXPECT_EQ(ExitCode(), exit_code::kFailure) << tmux->CaptureText();
  // The last screen stays on the terminal; below it, which file is missing
  // and what to do about it, then the shell's output.
  std::vector<std::string> rows = tmux->Capture();
  EXPECT_EQ(rows[0], "Errore non controllato N. 53") << tmux->CaptureText();
  // rfind with position 0 tests how the row begins; the rest of the path, which differs at each
  // run, is left out of the comparison.
  EXPECT_EQ(rows[1].rfind("quilop: manca il file QUILOP.MNU in /", 0), 0u) << tmux->CaptureText();
  EXPECT_EQ(rows[2], "quilop va avviato nella cartella dei dati, che quilop-init prepara");
  EXPECT_EQ(rows[3], "(quilop-init --help); in una cartella già pronta rimette i file che mancano.");
  // Written out as a literal, so a change to the value of exit_code::kFailure has to be made here
  // too.
  EXPECT_EQ(rows[4], "EXIT=2");
}

TEST_F(StartupEndToEnd, StartedInTheWrongFolderItSaysWhichFileIsMissingAndLeavesNothingThere) {
  const fs::path elsewhere = folder.path() / "altrove";
  fs::create_directory(elsewhere);
  // Start would open the prepared data folder, so the session is opened by hand on the empty one,
  // and tmux is set along with it.
  desk = std::make_unique<DeskSession>(elsewhere);
  tmux = &desk->tmux();
  // The desk ends at once, before the terminal has answered the query the
  // front end sends at start; the answer may then be echoed in front of the
  // shell's line, so the exit code is looked for anywhere in a row.
  int code = -1;
  // The lambda stores the code as a side effect of the wait. If the wait runs out, code keeps its
  // -1 and the comparison after it fails.
  tmux->WaitUntil([&code](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (const std::size_t at = r.find("EXIT="); at != std::string::npos) {
        // Five is the length of "EXIT=". In a row such as "abcEXIT=2" the text is found at 3, and
        // atoi reads the 2 at offset 8.
        code = std::atoi(r.c_str() + at + 5);
        return true;
      }
    return false;
  });
  EXPECT_EQ(code, exit_code::kFailure) << tmux->CaptureText();
  std::vector<std::string> rows = tmux->Capture();
  EXPECT_EQ(rows[0], "Errore non controllato N. 53") << tmux->CaptureText();
  EXPECT_EQ(rows[1], "quilop: manca il file USERS.DAT in " + elsewhere.string()) << tmux->CaptureText();
  EXPECT_NE(rows[2].find("quilop-init prepara"), std::string::npos) << tmux->CaptureText();
  // Neither an access log nor an empty users table may be created before the folder has proved to
  // be the right one.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(StartupEndToEnd, WithoutATerminalItSaysWhyAndTouchesNothing) {
  // The redirection gives the program a standard input that is not a terminal, and && keeps it
  // from starting elsewhere if the cd fails.
  Ran r = Shell("cd " + Quoted(data.string()) + " && " +
                Quoted(TmuxSession::Program("quilop").string()) + " </dev/null");
  EXPECT_EQ(r.status, exit_code::kNoTerminal);
  EXPECT_EQ(r.output.rfind("quilop: ", 0), 0u) << r.output;
  // The folder is a good one and still gets no log: the terminal is checked before anything is
  // written.
  EXPECT_FALSE(fs::exists(data / kAccessLogFile));
}

// The way README.md gives to recover a lost supervisor password: with the
// desk stopped, the sqlite3 shell blanks it; Supervisor logs in with the
// name alone, sets a new one, and every other user is still there.
TEST_F(StartupEndToEnd, LostSupervisorPasswordIsRecoveredAsTheReadmeSays) {
  if (Shell("command -v sqlite3").status != 0) GTEST_SKIP() << "the sqlite3 shell is not installed";
  const Ran blanked = Shell("cd " + Quoted(data.string()) +
                            " && sqlite3 USERS.DAT \"UPDATE Tabella SET PASSWD = printf('%80s', '') "
                            "WHERE upper(trim(NAME)) = 'SUPERVISOR'\"");
  ASSERT_EQ(blanked.status, 0) << blanked.output;

  Start();
  ASSERT_TRUE(desk->LogIn("Supervisor", "")) << tmux->CaptureText();
  tmux->SendText("4");
  ASSERT_TRUE(tmux->WaitFor("Mostra il modulo scontrino")) << tmux->CaptureText();
  tmux->SendText("4");
  Answer("Inserire la nuova password", "Ritrovata");
  Answer("Re-Inserire la nuova password", "Ritrovata");
  ASSERT_TRUE(tmux->WaitFor("Password Cambiata!")) << tmux->CaptureText();
  tmux->SendText("x");
  ASSERT_TRUE(tmux->WaitFor("Mostra il modulo scontrino")) << tmux->CaptureText();
  tmux->SendKeys({"Escape"});
  ASSERT_TRUE(WaitForMenu()) << tmux->CaptureText();
  tmux->SendKeys({"Escape"});
  ASSERT_EQ(ExitCode(), 0) << tmux->CaptureText();

  InFolder(data, [] {
    Table users = OpenUsersTable(testing::NoRetry());
    EXPECT_EQ(users.RecordCount(), 3);
    const std::optional<UserRecord> supervisor = FindUserByName(users, "Supervisor");
    ASSERT_TRUE(supervisor);
    EXPECT_TRUE(PasswordMatches("Ritrovata", supervisor->passwd.View()));
  });
}

// --- The installer -----------------------------------------------------

class InstallerEndToEnd : public ::testing::Test {
 protected:
  // The tests count on this folder being the current one as well: the same "dati" is reached here
  // by a bare relative path and there through folder.path().
  TempFolder folder;
};

// The spelling is exact, mixed case of TIcKET.FRM included, because these names are looked up as
// they stand on a file system that may tell letter cases apart.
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
  // The argument after the unknown option would have been the folder, so its absence shows that
  // the options are checked before anything is created.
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
    Table users = OpenUsersTable(testing::NoRetry());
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
  Ran again = RunInit("dati", std::nullopt);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("quilop.mnu esiste già: lasciato com'è"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("USERS.DAT esiste già: lasciato com'è"), std::string::npos);
  EXPECT_NE(again.output.find("QUILOP.CFG esiste già: lasciato com'è"), std::string::npos);
  EXPECT_EQ(ReadAll(data / "quilop.mnu"), "mio menu");
  EXPECT_FALSE(fs::exists(data / "QUILOP.MNU"));
  EXPECT_EQ(ReadAll(data / kUsersFile), users_before);

  Ran forced = RunInit("--force --festival Altra dati", "Nuova");
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(ReadAll(data / "quilop.mnu"), MainMenuText());
  EXPECT_EQ(DecodeConfig(ReadAll(data / kConfigFile)).festival_name.Trimmed(), "Altra");
  InFolder(data, [] {
    Table users = OpenUsersTable(testing::NoRetry());
    ASSERT_EQ(users.RecordCount(), 1);
    users.SelectIndex("Name");
    EXPECT_TRUE(PasswordMatches("nuova", UserFromRow(users.Retrieve()).passwd.View()));
  });
}

// The settings of a folder already prepared: --printer and --festival
// change those two names and say so; every other byte stays.
TEST_F(InstallerEndToEnd, RerunAppliesPrinterAndFestivalToTheKeptSettings) {
  ASSERT_EQ(RunInit("--festival 'Sagra' dati").status, 0);
  const fs::path data = folder.path() / "dati";
  // Reserved bytes of the record, and something past it, as another
  // program might have left them.
  std::string bytes = ReadAll(data / kConfigFile);
  // The bytes appended below must begin right at the end of the record, since the later check
  // looks for them at offset kConfigRecordSize.
  ASSERT_EQ(bytes.size(), kConfigRecordSize);
  // Offsets 30 to 82 are overwritten with as many bytes as are taken out, so nothing after them
  // moves.
  bytes.replace(30, 53, std::string(53, 'R'));
  bytes += "coda";
  std::ofstream(data / kConfigFile, std::ios::binary | std::ios::trunc) << bytes;
  const std::string ticket = ReadAll(data / kTicketFormFile);

  Ran r = RunInit("--printer /dev/usb/lp0 --festival 'Festa dell'\"'\"'uva' dati", std::nullopt);
  ASSERT_EQ(r.status, 0) << r.output;
  // The message quotes the old value and the new one. STAMPA.TXT is the default left by the first
  // run, which had no --printer, so the text here follows that default.
  EXPECT_NE(r.output.find("QUILOP.CFG esiste già: stampante da \"STAMPA.TXT\" a \"/dev/usb/lp0\", "
                          "nome della festa da \"Sagra\" a \"Festa dell'uva\"; il resto lasciato com'è"),
            std::string::npos)
      << r.output;
  // The name printed on the ticket is not updated along with the settings; the installer says so,
  // and the comparison with the saved copy further down confirms that the form is untouched.
  EXPECT_NE(r.output.find("TIcKET.FRM esiste già: lasciato com'è (il nome della festa sullo scontrino"),
            std::string::npos)
      << r.output;
  const std::string after = ReadAll(data / kConfigFile);
  ASSERT_EQ(after.size(), bytes.size());
  const ConfigRecord config = DecodeConfig(after);
  EXPECT_EQ(config.printer_name.Trimmed(), "/dev/usb/lp0");
  EXPECT_EQ(config.festival_name.Trimmed(), "Festa dell'uva");
  EXPECT_EQ(after.substr(30, 53), std::string(53, 'R'));
  EXPECT_EQ(after.substr(kConfigRecordSize), "coda");
  EXPECT_EQ(ReadAll(data / kTicketFormFile), ticket);

  // The same printer again changes nothing, and says so.
  Ran same = RunInit("--printer /dev/usb/lp0 dati", std::nullopt);
  ASSERT_EQ(same.status, 0) << same.output;
  EXPECT_NE(same.output.find("QUILOP.CFG esiste già: stampante già \"/dev/usb/lp0\"; il resto lasciato com'è"),
            std::string::npos)
      << same.output;
  EXPECT_EQ(ReadAll(data / kConfigFile), after);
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
    // Selecting an index needs it to exist. The product was inserted when there was none, so
    // finding it here shows that the rebuilt index also covers rows already in the table.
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
  // Three blanks count as empty, and "sedicicaratteri!" has 16 characters, one above the limit. No
  // case leaves a folder behind, so each starts from the same state.
  for (const Case& c : {Case{"", "non può essere vuota"}, Case{"   ", "non può essere vuota"},
                        Case{"sedicicaratteri!", "al massimo 15"}}) {
    SCOPED_TRACE(c.password);
    Ran r = RunInit("dati", c.password);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists("dati"));  // not even the folder
  }
}

// A disk too small for the catalogue (here a file size limit of 8 KiB,
// which the table needs three times over): the installer says which file it
// could not write, leaves no half-built table to take up the space, and a
// run once there is room finishes the folder.
TEST_F(InstallerEndToEnd, AFullDiskSaysWhichFileWasNotWrittenAndLeavesNoHalfTable) {
  Ran r = Shell("ulimit -f 16; printf 'Segreta1\\n' | " + Init() + " --demo dati");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("quilop-init: ARTICLE.DAT non scritto: errore "), std::string::npos) << r.output;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("dati")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INTER.MNU", "QUILOP.CFG", "QUILOP.MNU", "REPARTI.TXT", "SETUP.MNU",
                                              "TIcKET.FRM"}));

  r = RunInit("--demo dati");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* name : kInstalled) EXPECT_TRUE(fs::exists(fs::path("dati") / name)) << name;
}

// The way the README gives out of a lost password (USERS.DAT moved away,
// the installer run again) works on a folder whose catalogue is damaged
// too: that file is named and kept, the users table is written.
TEST_F(InstallerEndToEnd, ADamagedKeptFileIsNamedAndTheMissingOnesAreStillWritten) {
  PrepareDataFolder("dati");
  fs::remove("dati/USERS.DAT");
  WriteFile("dati/ARTICLE.DAT", "CODICE,DESCRIZIONE,PREZZO\r\n");
  const Ran r = RunInit("--printer lp:scontrini dati");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("quilop-init: ARTICLE.DAT esiste già ma non si usa: errore 84"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("USERS.DAT: scritto"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Cartella dei dati pronta"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll("dati/ARTICLE.DAT"), "CODICE,DESCRIZIONE,PREZZO\r\n");
  EXPECT_EQ(ReadAll("dati/QUILOP.CFG").substr(0, 12), "lp:scontrini");
  InFolder("dati", [] { EXPECT_EQ(OpenUsersTable(testing::NoRetry()).RecordCount(), 1); });
}

TEST_F(InstallerEndToEnd, WrongUseSaysWhatIsWrongAndWritesNothing) {
  // Wrong use ends with status 2, while a refused password or a failed write ends with 1. The
  // users.dat case shows that the installer's own file names are recognised in any letter case and
  // not accepted as a printer.
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"dati altra", "una sola cartella, per favore (altra)"},
      {"--festival", "--festival vuole un valore"},
      {"--bogus dati", "opzione sconosciuta --bogus"},
      {"--printer users.dat dati", "users.dat è un file della cassa"},
      // A script's unset variable: not the current folder.
      {"''", "il nome della cartella è vuoto"},
      {"--force ''", "il nome della cartella è vuoto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran r = RunInit(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Provare: quilop-init --help"), std::string::npos) << r.output;
    // The cases share one folder, so a file written by one of them would make the later ones fail
    // too.
    EXPECT_TRUE(fs::is_empty(".")) << "written in the current folder";
  }
}

TEST_F(InstallerEndToEnd, OnATerminalThePasswordIsAskedTwiceWithoutEchoAndAgainWhenMistyped) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* folder;
    std::vector<std::pair<const char*, const char*>> attempts;  // typed, repeated
    int status;
  };
  const Case cases[] = {
      {"uguali", {{"Nascosta", "Nascosta"}}, 0},
      {"seconda", {{"Nascosta", "Altra"}, {"Nascosta", "Nascosta"}}, 0},
      {"terza", {{"Nascosta", "Altra"}, {"", nullptr}, {"Nascosta", "Nascosta"}}, 0},
      {"mai", {{"Nascosta", "Altra"}, {"Nascosta", "Diversa"}, {"Nascosta", "nascosta!"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path data = folder.path() / c.folder;
    TmuxSession tmux(ThenExitCode(Init() + " " + Quoted(data.string())));
    // Waits until the text is on n rows of the pane.
    auto shown_times = [&tmux](const char* text, std::size_t n) {
      return tmux.WaitUntil([&](const std::vector<std::string>& rows) {
        std::size_t found = 0;
        for (const std::string& row : rows) found += row.find(text) != std::string::npos ? 1 : 0;
        return found >= n;
      });
    };
    std::size_t prompts = 0;
    std::size_t repeats = 0;
    for (const auto& [typed, repeated] : c.attempts) {
      ASSERT_TRUE(shown_times("Password del Supervisor", ++prompts)) << tmux.CaptureText();
      if (*typed != '\0') tmux.SendText(typed);
      tmux.SendKeys({"Enter"});
      if (repeated == nullptr) continue;  // refused at once: asked again
      ASSERT_TRUE(shown_times("Ripetere la password", ++repeats)) << tmux.CaptureText();
      tmux.SendText(repeated);
      tmux.SendKeys({"Enter"});
    }
    EXPECT_EQ(ExitCodeShown(tmux), c.status) << tmux.CaptureText();
    EXPECT_EQ(tmux.CaptureText().find("Nascosta"), std::string::npos) << tmux.CaptureText();
    EXPECT_EQ(fs::exists(data / kUsersFile), c.status == 0);
    if (c.attempts.size() > 1) {
      EXPECT_NE(tmux.CaptureText().find("non coincidono"), std::string::npos);
    }
    if (c.status != 0) {
      EXPECT_NE(tmux.CaptureText().find("nessuna password dopo 3 tentativi; nulla è stato scritto"),
                std::string::npos)
          << tmux.CaptureText();
      EXPECT_FALSE(fs::exists(data));
    } else {
      InFolder(data, [] {
        Table users = OpenUsersTable(testing::NoRetry());
        users.SelectIndex("Name");
        EXPECT_TRUE(PasswordMatches("Nascosta", UserFromRow(users.Retrieve()).passwd.View()));
      });
    }
  }
}

// The prompt every tool asks a password with (quilop-init's here): a
// signal that ends the program while echo is off leaves the terminal as it
// was, and the program ends by that signal.
TEST_F(InstallerEndToEnd, APasswordPromptEndedByASignalGivesTheTerminalItsEchoBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* key;  // typed at the prompt; nullptr: the signal sent
    int signal;
    int status;
  };
  const Case cases[] = {{"Ctrl+C", "C-c", SIGINT, 130}, {"TERM", nullptr, SIGTERM, 143},
                        {"HUP", nullptr, SIGHUP, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path before = folder.path() / "before.txt";
    const fs::path after = folder.path() / "after.txt";
    const fs::path pid = folder.path() / "pid.txt";
    const fs::path data = folder.path() / "dati";
    // The shell's own trap keeps it going after Ctrl+C (a handler, not an
    // ignored signal: the program gets the default back at exec).
    TmuxSession tmux("trap 'echo INT' INT; stty -g > " + Quoted(before.string()) +
                     "; sh -c 'echo $$ > \"$2\"; exec \"$0\" \"$1\"' " + Init() + " " + Quoted(data.string()) + " " +
                     Quoted(pid.string()) + "; echo \"status=$?\"; stty -g > " + Quoted(after.string()) +
                     "; echo FERTIG; sleep 60");
    ASSERT_TRUE(tmux.WaitFor("Password del Supervisor")) << tmux.CaptureText();
    tmux.SendText("Nascosta");
    if (c.key != nullptr) {
      tmux.SendKeys({c.key});
    } else {
      ASSERT_EQ(::kill(std::stoi(ReadAll(pid)), c.signal), 0);
    }
    ASSERT_TRUE(tmux.WaitFor("FERTIG")) << tmux.CaptureText();
    EXPECT_NE(tmux.CaptureText().find("status=" + std::to_string(c.status)), std::string::npos)
        << tmux.CaptureText();
    EXPECT_EQ(tmux.CaptureText().find("Nascosta"), std::string::npos) << tmux.CaptureText();
    const std::string settings = ReadAll(before);
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(ReadAll(after), settings);
    EXPECT_FALSE(fs::exists(data));
    fs::remove(before);
    fs::remove(after);
    fs::remove(pid);
  }
}

}  // namespace
}  // namespace quilop::testing
