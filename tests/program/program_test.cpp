#include "program/program.h"

#include <sys/stat.h>

#include "support/desk_fixture.h"
#include "support/failing_vfs.h"
#include "desk/network_status.h"
#include "platform/failure.h"
#include "records/config_record.h"
#include "records/products_table.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::FrameAtKey;
using testing::MakeUsersTable;
using testing::Padded;
using testing::PageShows;

const char kMenuTitle[] = "CASSA DELLA FESTA - Menu principale";

class ProgramTest : public DeskTest {
 protected:
  void SetUp() override {
    testing::InstallMenus();
    MakeUsersTable({{"Cassiere", "", 0, "001"}, {"Lettore", "", 1, "002"}});
  }
  // Index of the first key read after `from` that is `key`.
  std::size_t KeyIndex(const std::string& key, std::size_t from = 0) const {
    for (std::size_t i = from; i < keys.reads.size(); ++i)
      if (keys.reads[i].first == key) return i;
    ADD_FAILURE() << "key never read: " << key;
    return keys.reads.size() - 1;
  }
  bool IsMainMenu(const Page& page) const {
    return PageShows(page, kMenuTitle) && !PageShows(page, "Accesso negato");
  }
};

TEST_F(ProgramTest, LoadingTextIsOnScreenWhileTheConfigurationIsRead) {
  ASSERT_EQ(::mkdir(kConfigFile, 0755), 0);  // unreadable as a file
  EXPECT_THROW(RunProgram(desk), Failure);
  std::vector<std::string> expected(kRows, std::string(kColumns, ' '));
  expected[0] = Padded(std::string(22, ' ') + "Caricamento in corso, attendere...");
  EXPECT_EQ(PageRows(keys.shown()), expected);  // sent to the terminal, not only drawn
  EXPECT_EQ(keys.shown().at(1, 24).attr, 0x0F);
  EXPECT_EQ(keys.shown().at(25, 1).attr, 0x0F);
}

TEST_F(ProgramTest, APrinterInTheSettingsThatIsADeskFileIsSetAsideWithANotice) {
  ConfigRecord config;
  config.printer_name.Set("./users.dat");
  config.festival_name.Set("Festa");
  WriteConfig(config);
  keys.Type("xCassiere{Enter}{Esc}");
  RunProgram(desk);
  const Page& notice = FrameAtKey(keys, 0);
  EXPECT_TRUE(PageShows(notice, "Stampante non usata: users.dat è un file della cassa"));
  EXPECT_TRUE(PageShows(notice, "Premere un tasto"));
  EXPECT_TRUE(PageShows(notice, "Caricamento in corso, attendere..."));  // over the loading screen
  EXPECT_TRUE(PageShows(FrameAtKey(keys, 1), "Accesso al sistema"));
  EXPECT_TRUE(desk.config.printer_name.IsBlank());  // nothing can print to it now
  EXPECT_EQ(desk.config.festival_name.Trimmed(), "Festa");
  EXPECT_EQ(ReadConfig(), config);  // the file is changed only by the setup menu

  // So is one no printer could have, saying why.
  config.printer_name.Set("STAMPA.TXT,taglia");
  WriteConfig(config);
  keys.Type("xCassiere{Enter}{Esc}");
  RunProgram(desk);
  EXPECT_TRUE(AnyFrameShows(keys, "Stampante non usata: opzione \",taglia\" sconosciuta"));
  EXPECT_TRUE(desk.config.printer_name.IsBlank());

  // A name that passes is used without a word.
  config.printer_name.Set("STAMPA.TXT");
  WriteConfig(config);
  keys.Type("Cassiere{Enter}{Esc}");
  RunProgram(desk);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

TEST_F(ProgramTest, NormalUserIsDeniedArchiveReportsAndSetupButMaySell) {
  CreateProductsTable(testing::NoRetry());  // empty: the sales screen comes back after the day
  keys.Type("Cassiere{Enter}2x3x4x1{Enter}{Esc}");
  RunProgram(desk);
  // Each of 2, 3 and 4 brings up the box; its key returns to the menu.
  for (const char* choice : {"2", "3", "4"}) {
    SCOPED_TRACE(choice);
    std::size_t at = KeyIndex(choice);
    EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, at)));
    const Page& box = FrameAtKey(keys, at + 1);
    EXPECT_TRUE(PageShows(box, "Accesso negato"));
    EXPECT_TRUE(PageShows(box, "Premere un tasto"));
    EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, at + 2)));
  }
  // Choice 1 passes at level 0: the sales screen asks for the day.
  std::size_t sale = KeyIndex("1");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, sale + 1), "Inserire o confermare la data"));
  EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, sale + 2)));
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

TEST_F(ProgramTest, ReadOnlyUserEntersTheArchiveTheReportsAndTheSetupMenu) {
  CreateProductsTable(testing::NoRetry());
  keys.Type("Lettore{Enter}2{Esc}3{Esc}4{Esc}{Esc}");
  RunProgram(desk);
  const std::size_t archive = KeyIndex("2");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, archive + 1), "Esc-Uscita"));
  EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, archive + 2)));
  // The reports menu, left with Esc.
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("3") + 1), "Giorni con vendite"));
  const std::size_t setup = KeyIndex("4");
  EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, setup)));
  // The setup menu below the main menu's title, and back to the main menu.
  const Page& setup_menu = FrameAtKey(keys, setup + 1);
  EXPECT_TRUE(PageShows(setup_menu, "Mostra il modulo scontrino"));
  EXPECT_TRUE(PageShows(setup_menu, kMenuTitle));
  EXPECT_FALSE(PageShows(setup_menu, "Accesso negato"));
  EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, setup + 2)));
  EXPECT_FALSE(PageShows(FrameAtKey(keys, setup + 2), "Mostra il modulo scontrino"));
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

class FixedShipping : public ShippingStateSource {
 public:
  ShippingState Read() override { return state; }
  ShippingState state{true, 0};
};

TEST_F(ProgramTest, TheMainMenuShowsTheLinesWaitingOnRow24AndTheReportsMenuDoesNot) {
  FixedShipping shipping;
  shipping.state = {true, 15};
  desk.shipping = &shipping;
  keys.Type("Lettore{Enter}3{Esc}{Esc}");
  RunProgram(desk);
  const std::size_t reports = KeyIndex("3");
  const Page& menu = FrameAtKey(keys, reports);
  ASSERT_TRUE(IsMainMenu(menu));
  EXPECT_EQ(PageRow(menu, 24), Padded(std::string(72, ' ') + "Rete 15"));
  // In the main menu's screen colours, as the rest of the row.
  EXPECT_EQ(menu.at(24, 73).attr, menu.at(24, 1).attr);
  // The reports menu repaints rows 3 to 25 and has no status of its own.
  const Page& reports_menu = FrameAtKey(keys, reports + 1);
  ASSERT_TRUE(PageShows(reports_menu, "Giorni con vendite"));
  EXPECT_EQ(PageRow(reports_menu, 24), Padded(""));
  // Back on the main menu, it is there again.
  EXPECT_EQ(PageRow(FrameAtKey(keys, reports + 2), 24), Padded(std::string(72, ' ') + "Rete 15"));
  EXPECT_FALSE(con.HasKeyWaitWatch());

  // All shipped, or no festival: the row stays empty.
  for (const ShippingState state : {ShippingState{true, 0}, ShippingState{false, 15}}) {
    shipping.state = state;
    keys.Type("Lettore{Enter}{Esc}");
    RunProgram(desk);
    EXPECT_TRUE(IsMainMenu(keys.reads.back().second));
    EXPECT_EQ(PageRow(keys.reads.back().second, 24), Padded(""));
  }
}

TEST_F(ProgramTest, EscOnTheMainMenuLeavesAClearLightGreyScreen) {
  keys.Type("Cassiere{Enter}{Esc}");
  RunProgram(desk);
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(con.ScreenChar(row, column), ' ') << row << "," << column;
      ASSERT_EQ(con.ScreenColor(row, column), 0x07) << row << "," << column;
    }
  EXPECT_EQ(con.Foreground(), 7);
  EXPECT_EQ(con.Background(), 0);
}

TEST_F(ProgramTest, UnknownHotKeysShowTheMenuAgain) {
  // A main menu whose hot keys reach past its items: 5 and 6 do nothing.
  std::string menu = MainMenuText();
  menu.replace(menu.find("1234"), 4, "123456");
  testing::WriteFile(kMainMenuFile, menu);
  keys.Type("Cassiere{Enter}56{Esc}");
  RunProgram(desk);
  EXPECT_TRUE(IsMainMenu(FrameAtKey(keys, KeyIndex("6"))));
}

struct EndCase {
  const char* name;
  const char* script;
  bool menu_present;
  int exit_code;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }


class ProgramEndTest : public ProgramTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramEndTest, EveryEndComesBackAsItsExitCode) {
  const EndCase& c = GetParam();
  if (!c.menu_present) std::filesystem::remove(kMainMenuFile);
  keys.Type(c.script);
  EXPECT_EQ(quilop::RunToEnd(desk, trap), c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEndTest,
    ::testing::Values(
        EndCase{"Esc", "Cassiere{Enter}{Esc}", true, exit_code::kNormal},
        EndCase{"MissingMainMenu", "Cassiere{Enter}", false, exit_code::kFailure},
        EndCase{"RefusedLogin", "Nessuno{Enter}{Enter}", true, exit_code::kAccessRefused}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProgramTest, MissingMainMenuLeavesTheErrorLineInWhiteOnBlack) {
  std::filesystem::remove(kMainMenuFile);
  keys.Type("Cassiere{Enter}");
  EXPECT_EQ(quilop::RunToEnd(desk, trap), exit_code::kFailure);
  EXPECT_EQ(Row(1), Padded("Errore non controllato N. 53"));
  EXPECT_EQ(con.ScreenColor(1, 1), 0x0F);
  EXPECT_EQ(con.ScreenColor(25, 80), 0x0F);
  EXPECT_EQ(con.CursorRow(), 2);
  EXPECT_EQ(con.CursorColumn(), 1);
}

// A disk that fails while the desk runs gets the retry box, wherever it
// fails: here the users table, as the login opens it.
TEST_F(ProgramTest, ADiskNotReadyGetsTheRetryBoxAndRRepeatsTheOperation) {
  struct Case {
    const char* script;
    int exit_code;
  };
  for (const Case& c : {Case{"xRLettore{Enter}{Esc}", exit_code::kNormal},
                        Case{"xu", exit_code::kPrinterAbandoned}}) {
    SCOPED_TRACE(c.script);
    testing::FailingVfs disk;
    disk.fail_at = {1};
    keys.reads.clear();
    keys.Type(c.script);
    EXPECT_EQ(quilop::RunToEnd(desk, trap), c.exit_code);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    EXPECT_EQ(disk.failures, 1);
    const Page& box = FrameAtKey(keys, 0);
    // The disk is named, not the printer.
    EXPECT_TRUE(PageShows(box, "Il disco non è pronto"));
    EXPECT_FALSE(PageShows(box, "stampante"));
    EXPECT_TRUE(PageShows(box, "Riprovare o Uscire? (R/U)"));
    // After R the login goes on where it was.
    if (c.exit_code == exit_code::kNormal) {
      EXPECT_TRUE(PageShows(FrameAtKey(keys, 2), "Accesso al sistema"));
    }
  }
}

// The desk started in a folder that is not a data folder: the error line
// on the screen, the missing file named for standard error, and nothing
// left behind in that folder.
TEST_F(ProgramTest, StartedInTheWrongFolderNamesTheMissingFileAndLeavesNothing) {
  testing::TempFolder elsewhere;
  keys.Type("");
  RunEnd how;
  EXPECT_EQ(quilop::RunToEnd(desk, trap, &how), exit_code::kFailure);
  EXPECT_EQ(Row(1), Padded("Errore non controllato N. 53"));
  EXPECT_EQ(how.file, kUsersFile);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_EQ(EndNote(how, "/srv/cassa"),
            "quilop: manca il file USERS.DAT in /srv/cassa\n"
            "quilop va avviato nella cartella dei dati, che quilop-init prepara\n"
            "(quilop-init --help); in una cartella già pronta rimette i file che mancano.\n");
}

// A printer that was set while its folder was there, and the folder taken
// away since: the sale ends with its number, and once the terminal is back
// the organiser is told which printer could not be opened.
TEST_F(ProgramTest, APrinterWhoseFolderWentAwaySaysWhichPrinterCouldNotBeOpened) {
  testing::MakeCatalogue({testing::Product("001", "Tortelli", 5000)});
  ConfigRecord config;
  config.printer_name.Set("nodir/x.txt");
  WriteConfig(config);
  keys.Type("Cassiere{Enter}1{Enter}");
  RunEnd how;
  EXPECT_EQ(quilop::RunToEnd(desk, trap, &how), exit_code::kFailure);
  EXPECT_EQ(Row(1), Padded("Errore non controllato N. 53"));
  EXPECT_EQ(how.printer, "nodir/x.txt");
  EXPECT_EQ(EndNote(how, "/srv/cassa"),
            "quilop: non riesco ad aprire la stampante nodir/x.txt in /srv/cassa (errore 53)\n"
            "il nome della stampante si cambia in Impostazioni; quilop-print-test la prova\n");
  // Not taken for a missing file of the data folder.
  EXPECT_EQ(EndNote(how, "/srv/cassa").find("quilop va avviato"), std::string::npos);
}

TEST_F(ProgramTest, EndNoteOnlyWhereTheScreenCannotSayEnough) {
  RunEnd internal{exit_code::kFailure, failure::kInternalError, "", "vector::_M_range_check"};
  EXPECT_EQ(EndNote(internal, "/srv/cassa"), "quilop: errore interno (N. 51): vector::_M_range_check\n");
  for (const RunEnd& quiet : {RunEnd{}, RunEnd{exit_code::kAccessRefused, 0, "", ""},
                              RunEnd{exit_code::kFailure, failure::kDiskFull, "", "no space"},
                              RunEnd{exit_code::kFailure, failure::kFileNotFound, "", "no name"}})
    EXPECT_EQ(EndNote(quiet, "/srv/cassa"), "") << quiet.failure;
  // A failure about a file (a read-only folder): the screen has only its
  // number, the note names the file.
  RunEnd read_only{exit_code::kFailure, failure::kPermissionDenied, "History.LOG", "permission denied"};
  EXPECT_EQ(EndNote(read_only, "/srv/cassa"), "quilop: l'errore 70 riguarda il file History.LOG in /srv/cassa\n");
}

}  // namespace
}  // namespace quilop
