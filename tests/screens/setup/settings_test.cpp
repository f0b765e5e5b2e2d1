/*
 * Runs EditPrinterName and EditFestivalName on scripted keys and checks the stored setting, the
 * keys left over and the screen. Where the old name matters, a test sets it first; it then queues
 * keys with keys.Type and calls the editor, which consumes them. keys.reads keeps the page as it
 * stood at a key read, so a prompt or notice gone by the end can still be found there. A refused
 * name needs one key more than an accepted one, to dismiss its notice.
 */
#include "screens/setup/settings.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/desk_fixture.h"
#include "platform/failure.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::PageShows;
using testing::ReadFile;
using testing::WriteFile;

class SettingsTest : public DeskTest {};

struct EditCase {
  const char* name;
  const char* script;
  const char* stored;  // the printer name afterwards, without blanks
};
// GoogleTest finds this by its argument type and prints the case's name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


class EditPrinterNameTest : public SettingsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditPrinterNameTest, OnlyEnterStoresTheTypedName) {
  desk.config.printer_name.Set("STAMPA.TXT");
  desk.config.festival_name.Set("Festa");
  con.SetColors(15, 1);
  con.ClearWindow();
  const Page before = con.page(0);
  keys.Type(GetParam().script);
  EditPrinterName(desk);
  // Str() gives the field at its full 30 characters, blanks included, so the expected name is
  // padded to match.
  EXPECT_EQ(desk.config.printer_name.Str(), PadRight(GetParam().stored, 30));
  EXPECT_EQ(desk.config.festival_name.Trimmed(), "Festa");
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "Inserire il nome della periferica di stampa"));
  EXPECT_EQ(con.page(0), before);  // the screen as it was
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditPrinterNameTest,
    ::testing::Values(
        EditCase{"EscAfterTyping", "{Backspace}{Backspace}{Backspace}LPT{Esc}", "STAMPA.TXT"},
        EditCase{"DownAfterTyping", "XYZ{Down}", "STAMPA.TXT"},
        EditCase{"EnterStores", "{Backspace}{Backspace}{Backspace}PRN{Enter}", "STAMPA.PRN"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SettingsTest, PrinterNameTypedToTheFullWidthIsStoredWhole) {
  const std::string thirty = "/dev/usb/lp0-abcdefghijklmnopq";
  ASSERT_EQ(thirty.size(), 30u);
  keys.Type(thirty + "XYZ{Enter}");  // the field takes no more
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Str(), thirty);
}

TEST_F(SettingsTest, APrinterNamedAfterADeskFileIsRefusedWithANoticeAndTheOldNameStays) {
  desk.config.printer_name.Set("STAMPA.TXT");
  con.SetColors(15, 1);
  con.ClearWindow();
  const Page before = con.page(0);
  std::string erase;
  // One backspace for each of the ten characters of STAMPA.TXT. A refusal keeps that name, so the
  // same string clears the field again in the next case.
  for (int i = 0; i < 10; ++i) erase += "{Backspace}";
  struct Case {
    const char* typed;
    const char* shown;
  };
  // Letter case and a leading ./ do not hide a desk file. The notice drops the folder but keeps
  // the typed case: ./Article.Dat is reported as Article.Dat.
  for (const Case& c : {Case{"users.dat", "users.dat"}, Case{"./Article.Dat", "Article.Dat"},
                        Case{"QUILOP.CFG", "QUILOP.CFG"}, Case{"250695.DAT", "250695.DAT"}}) {
    SCOPED_TRACE(c.typed);
    keys.reads.clear();
    // Enter submits the name and x dismisses the notice. Had the name been accepted, x would stay
    // queued and the KeysLeft check would fail.
    keys.Type(erase + c.typed + "{Enter}x");
    EditPrinterName(desk);
    EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
    EXPECT_EQ(keys.KeysLeft(), 0u);
    // The notice, while its key was awaited.
    const Page& notice = keys.reads.back().second;
    EXPECT_TRUE(PageShows(notice, std::string("Nome non accettato: ") + c.shown + " è un file della cassa"));
    EXPECT_TRUE(PageShows(notice, "Premere un tasto"));
    EXPECT_EQ(con.page(0), before);
  }
  keys.Type(erase + "/dev/usb/lp0{Enter}");
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "/dev/usb/lp0");
}

TEST_F(SettingsTest, APrinterNameNoPrinterCanHaveIsRefusedSayingWhy) {
  desk.config.printer_name.Set("STAMPA.TXT");
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "{Backspace}";
  struct Case {
    const char* typed;
    const char* says;
  };
  // What follows the comma is an option, judged apart from the name: taglia is unknown, while in
  // users.dat,cut the option passes and the file name is refused.
  for (const Case& c : {Case{"STAMPA.TXT,taglia", "opzione \",taglia\" sconosciuta"},
                        Case{"lp:coda;rm", "coda non valida: solo lettere, cifre, - _ ."},
                        Case{"users.dat,cut", "users.dat è un file della cassa"},
                        // the longest sentence there is still fits the box
                        Case{"tcp:[fd00::7:::::::::::::::g]", "indirizzo IPv6 \"fd00::7:::::::::::::::g\" non valido"}}) {
    SCOPED_TRACE(c.typed);
    keys.reads.clear();
    keys.Type(erase + c.typed + "{Enter}x");
    EditPrinterName(desk);
    EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
    EXPECT_TRUE(PageShows(keys.reads.back().second, std::string("Nome non accettato: ") + c.says));
  }
  for (const char* fine : {"tcp:192.168.1.50,cut", "lp:scontrini", "/dev/usb/lp0,nostatus"}) {
    // Set again for each name: ten backspaces clear STAMPA.TXT, but would leave tcp:192.16 of the
    // 20-character name accepted just before, and the next name would be appended to it.
    desk.config.printer_name.Set("STAMPA.TXT");
    // No x at the end, since an accepted name shows no notice.
    keys.Type(erase + fine + "{Enter}");
    EditPrinterName(desk);
    EXPECT_EQ(desk.config.printer_name.Trimmed(), fine);
  }
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

// A file in a folder that is not there could never be printed to: every
// receipt would end the desk. The name is refused at once, saying why.
TEST_F(SettingsTest, APrinterInAFolderThatIsNotThereIsRefusedAndTheOldNameStays) {
  desk.config.printer_name.Set("STAMPA.TXT");
  con.SetColors(15, 1);
  con.ClearWindow();
  const Page before = con.page(0);
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "{Backspace}";
  keys.Type(erase + "nodir/x.txt{Enter}x");
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_TRUE(PageShows(keys.reads.back().second, "Nome non accettato: la cartella nodir non esiste"));
  EXPECT_EQ(con.page(0), before);
  // Once the folder is there, the same name is taken.
  ASSERT_EQ(::mkdir("nodir", 0755), 0);
  // The test makes the folder but no x.txt in it: the file itself need not exist yet.
  keys.Type(erase + "nodir/x.txt{Enter}");
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "nodir/x.txt");
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

// A blank name names no printer: the next printout could only fail. It is
// refused, saying what to do instead, and the old name stays.
TEST_F(SettingsTest, ABlankPrinterNameIsRefusedWithANoticeAndTheOldNameStays) {
  desk.config.printer_name.Set("STAMPA.TXT");
  con.SetColors(15, 1);
  con.ClearWindow();
  const Page before = con.page(0);
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "{Backspace}";
  for (const std::string& typed : {std::string(), std::string("   ")}) {
    SCOPED_TRACE("[" + typed + "]");
    keys.reads.clear();
    keys.Type(erase + typed + "{Enter}x");
    EditPrinterName(desk);
    EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
    EXPECT_EQ(keys.KeysLeft(), 0u);
    EXPECT_TRUE(PageShows(keys.reads.back().second,
                          "Nome non accettato: nome vuoto; senza stampante, dare il nome di un file"));
    EXPECT_EQ(con.page(0), before);
  }
}

TEST_F(SettingsTest, FestivalNameTakesFiftyCharactersAndEscKeepsTheOldOne) {
  desk.config.printer_name.Set("STAMPA.TXT");
  const std::string fifty(50, 'F');
  // The G is the 51st character and finds the field full.
  keys.Type(fifty + "G{Enter}");
  EditFestivalName(desk);
  EXPECT_EQ(desk.config.festival_name.Str(), fifty);
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "(verrà visualizzato in vendita e nel login)"));

  // Two backspaces cut the text being edited to 48 characters; Esc discards that.
  keys.Type("{Backspace}{Backspace}{Esc}");
  EditFestivalName(desk);
  EXPECT_EQ(desk.config.festival_name.Str(), fifty);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
}

}  // namespace
}  // namespace quilop
