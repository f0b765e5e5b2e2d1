#include "records/printer_name_rule.h"

#include <filesystem>

#include "platform/cp437.h"
#include "records/day_files.h"
#include "records/desk_files.h"
#include "records/product_record.h"
#include "records/ticket_form.h"
#include "records/user_record.h"
#include "support/test_support.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;
using testing::FailureNumber;

TEST(DeskFiles, EveryFileTheDeskKeepsIsOneOfItsOwn) {
  for (const std::string& name :
       {std::string(kMainMenuFile), std::string(kReportsMenuFile), std::string(kSetupMenuFile),
        std::string(kTicketFormFile), std::string(kConfigFile), std::string(kAccessLogFile),
        std::string(kUsersFile), std::string(kProductsFile), DaySalesFileName("250695"),
        ReceiptCounterFileName("250695"), WorkTableFileName("250695")}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsDeskFileName(name));
    EXPECT_TRUE(IsDeskFileName(UpperAscii(name)));
    for (const char* added : {"-journal", "-wal", "-shm", ".bak", ".new~", ".tmp~", ".k3J9xQ.tmp~"})
      EXPECT_TRUE(IsDeskFileName(name + added)) << added;
  }
  for (const char* other : {"STAMPA.TXT", "lp0", "stampa.dat.txt", "USERS.DATI", "QUILOP.MNU.txt",
                            "HISTORY.LOG2", "TICKET.FRM~", "STAMPA.TXT.bak", "STAMPA.TXT.k3J9xQ.tmp~", ""})
    EXPECT_FALSE(IsDeskFileName(other)) << other;
}

class PrinterNameRuleTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(PrinterNameRuleTest, ANameThatLeadsToADeskFileIsRefusedHoweverItIsWritten) {
  fs::create_directory("sub");
  fs::create_directory_symlink(folder.path(), "back");  // a link back into the data folder
  fs::create_directory(folder.path() / "elsewhere");
  testing::WriteFile("USERS.DAT", "");
  fs::create_symlink(folder.path() / "USERS.DAT", "elsewhere/stampa");
  testing::WriteFile("ARTICLE.DAT", "");
  fs::create_hard_link("ARTICLE.DAT", "elsewhere/copia");  // a backup made with cp -al
  fs::create_hard_link("ARTICLE.DAT", "CASSA.TXT");
  const std::string here = folder.path().string();
  struct Case {
    std::string name;
    std::string desk_file;  // "" when the name passes
  };
  const Case cases[] = {
      {"users.dat", "users.dat"},
      {"USERS.DAT   ", "USERS.DAT"},  // as stored, blank-padded
      {"./Article.Dat", "Article.Dat"},
      {"quilop.cfg", "quilop.cfg"},
      {"History.log", "History.log"},
      {"ticket.frm", "ticket.frm"},
      {"250695.dat", "250695.dat"},
      {"250695.NUM", "250695.NUM"},
      {"USERS.DAT.bak", "USERS.DAT.bak"},
      {here + "/USERS.DAT", "USERS.DAT"},
      {"sub/../setup.mnu", "setup.mnu"},
      {"back/inter.mnu", "inter.mnu"},
      {"elsewhere/stampa", "stampa"},  // a link to the users table
      {here + "/elsewhere/stampa", "stampa"},
      {"elsewhere/copia", "copia"},  // the catalogue itself, under another name
      {"CASSA.TXT", "CASSA.TXT"},
      // What passes: not a desk file, or a desk file's name in another folder.
      {"STAMPA.TXT", ""},
      {"/dev/usb/lp0", ""},
      {"sub/USERS.DAT", ""},
      {"elsewhere/USERS.DAT", ""},
      {"/tmp/../dev/null", ""},
      {"", ""},
      {"      ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrinterNameCheck check = CheckPrinterName(c.name);
    EXPECT_EQ(check.ok(), c.desk_file.empty());
    EXPECT_EQ(check.desk_file, c.desk_file);
    if (!check.ok()) {
      EXPECT_EQ(check.fault, PrinterNameFault::kDeskFile);
      EXPECT_EQ(PrinterNameRefusal(check), c.desk_file + " è un file della cassa"_cp);
    }
  }
}

TEST_F(PrinterNameRuleTest, TheDataFolderMayBeOneThatIsStillToBeMade) {
  const fs::path data = folder.path() / "nuova" / "cassa";
  EXPECT_FALSE(CheckPrinterName("users.dat", data).ok());
  EXPECT_FALSE(CheckPrinterName("./users.dat", data).ok());
  EXPECT_FALSE(CheckPrinterName("../cassa/users.dat", data).ok());
  EXPECT_FALSE(CheckPrinterName((data / "QUILOP.CFG").string(), data).ok());
  EXPECT_FALSE(CheckPrinterName((folder.path() / "nuova/x/../cassa/QUILOP.CFG").string(), data).ok());
  // Another folder's settings are no desk file (though a name this long
  // is more than the setting holds).
  EXPECT_NE(CheckPrinterName((folder.path() / "nuova/QUILOP.CFG").string(), data).fault,
            PrinterNameFault::kDeskFile);
  EXPECT_TRUE(CheckPrinterName("STAMPA.TXT", data).ok());
}

TEST_F(PrinterNameRuleTest, OptionsDoNotHideADeskFileAndOtherKindsAreNoFile) {
  struct Case {
    const char* name;
    PrinterNameFault fault;
    const char* refusal;  // "" when the name passes
  };
  const Case cases[] = {
      {"USERS.DAT,cut", PrinterNameFault::kDeskFile, "USERS.DAT è un file della cassa"},
      {"./quilop.cfg , nostatus", PrinterNameFault::kDeskFile, "quilop.cfg è un file della cassa"},
      {"ARTICLE.DAT,taglia", PrinterNameFault::kDeskFile, "ARTICLE.DAT è un file della cassa"},
      {"STAMPA.TXT,cut", PrinterNameFault::kNone, ""},
      {"tcp:192.168.1.50:9100,cut", PrinterNameFault::kNone, ""},
      {"lp:scontrini", PrinterNameFault::kNone, ""},
      {"tcp:USERS.DAT", PrinterNameFault::kNone, ""},  // a host by that name, not the file
      {"STAMPA.TXT,taglia", PrinterNameFault::kMalformed, "opzione \",taglia\" sconosciuta"},
      {"lp:coda;rm", PrinterNameFault::kMalformed, "coda non valida: solo lettere, cifre, - _ ."},
      {"tcp:cassa:0", PrinterNameFault::kMalformed, "porta non valida: un numero da 1 a 65535"},
      {",cut", PrinterNameFault::kMalformed, "manca il nome prima della virgola"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrinterNameCheck check = CheckPrinterName(c.name);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(PrinterNameRefusal(check), cp437::FromUtf8(c.refusal));
  }
}

// A name being set must also lead somewhere: a file in a folder that is
// not there could never be opened, and every printout would end the desk.
TEST_F(PrinterNameRuleTest, ANameBeingSetNeedsItsFolder) {
  fs::create_directory("sub");
  testing::WriteFile("afile", "");
  struct Case {
    const char* name;
    PrinterNameFault fault;
    const char* refusal;  // "" when the name passes
  };
  const Case cases[] = {
      {"nodir/x.txt", PrinterNameFault::kNoFolder, "la cartella nodir non esiste"},
      {"nodir/x.txt,cut", PrinterNameFault::kNoFolder, "la cartella nodir non esiste"},
      {"sub/deeper/x.txt", PrinterNameFault::kNoFolder, "la cartella sub/deeper non esiste"},
      {"/nonexistent-q/x.prn", PrinterNameFault::kNoFolder, "la cartella /nonexistent-q non esiste"},
      {"afile/x.txt", PrinterNameFault::kNoFolder, "afile non è una cartella"},
      {"sub/x.txt", PrinterNameFault::kNone, ""},
      {"./x.txt", PrinterNameFault::kNone, ""},
      {"STAMPA.TXT", PrinterNameFault::kNone, ""},
      {"/tmp/x.prn", PrinterNameFault::kNone, ""},
      // A device folder appears when the printer is plugged in: no reason to refuse.
      {"/dev/usb/lp0", PrinterNameFault::kNone, ""},
      {"tcp:192.168.1.50", PrinterNameFault::kNone, ""},
      {"lp:scontrini", PrinterNameFault::kNone, ""},
      {"", PrinterNameFault::kBlank, "nome vuoto; senza stampante, dare il nome di un file"},
      {"    ", PrinterNameFault::kBlank, "nome vuoto; senza stampante, dare il nome di un file"},
      // What every name must pass comes first.
      {"sub/../users.dat", PrinterNameFault::kDeskFile, "users.dat è un file della cassa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrinterNameCheck check = CheckPrinterNameToSet(c.name);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(PrinterNameRefusal(check), cp437::FromUtf8(c.refusal));
    // The name the settings already hold is not looked at this way.
    if (c.fault == PrinterNameFault::kNoFolder || c.fault == PrinterNameFault::kBlank) {
      EXPECT_TRUE(CheckPrinterName(c.name).ok());
    }
  }
  // The folder is looked for in the data folder, wherever the tool runs.
  const fs::path data = folder.path() / "cassa";
  fs::create_directories(data / "stampe");
  EXPECT_TRUE(CheckPrinterNameToSet("stampe/x.txt", data).ok());
  EXPECT_EQ(CheckPrinterNameToSet("sub/x.txt", data).fault, PrinterNameFault::kNoFolder);
  // A folder still to be made holds its own files only.
  EXPECT_TRUE(CheckPrinterNameToSet("STAMPA.TXT", folder.path() / "nuova").ok());
}

TEST_F(PrinterNameRuleTest, ANulByteIsRefusedAndNothingIsOpened) {
  const PrinterNameCheck check = CheckPrinterName(std::string("STAMPA\0.TXT", 11));
  EXPECT_EQ(check.fault, PrinterNameFault::kNulByte);
  EXPECT_EQ(PrinterNameRefusal(check), "il nome contiene un carattere nullo");

  struct NoTrap : DeviceTrap {
    void DeviceNotReady(int, Device) override { FAIL() << "no device to retry"; }
  } trap;
  for (const std::string& name : {std::string("STAMPA\0.TXT", 11), std::string("users.dat")}) {
    ConfigRecord config;
    config.printer_name.Set(name);
    EXPECT_EQ(FailureNumber([&] { (void)OpenConfiguredPrinter(config, trap, PrinterEnv::Real()); }), failure::kBadFileName);
  }
  EXPECT_TRUE(fs::is_empty("."));  // neither STAMPA nor USERS.DAT was made
  ConfigRecord fine;
  fine.printer_name.Set("STAMPA.TXT");
  OpenConfiguredPrinter(fine, trap, PrinterEnv::Real()).PrintLine("ok");
  EXPECT_EQ(testing::ReadFile("STAMPA.TXT"), "ok\r\n");
}

}  // namespace
}  // namespace quilop
