/*
 * Runs the reading and writing of the configuration file, and the prompts for names and date,
 * against a scripted keyboard and a temporary folder. Prompt tests queue their keys first, because
 * the call reads them before it returns, then check the desk's record or the returned day. The
 * frame recorded at the first key shows which prompt was on the screen.
 */
#include "app/config.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/desk_test_support.h"
#include "platform/failure.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::PageShows;
using testing::ReadFile;
using testing::WriteFile;

// A QUILOP.CFG with reserved bytes nobody would write by chance.
std::string StoredRecord() {
  std::string bytes = std::string("LPT1").append(26, ' ');
  // Values run from 200 to 249, then start again at 200 for the last three, so each fits in a
  // byte.
  for (int i = 0; i < 53; ++i) bytes += static_cast<char>(200 + i % 50);
  bytes += std::string("Festa di prova").append(36, ' ');
  return bytes;
}

class ConfigTest : public DeskTest {};

TEST_F(ConfigTest, MissingFileReadsAsBlankNamesAndIsNotCreated) {
  // A leftover name shows that the read blanks the record instead of leaving it as it was.
  desk.config.printer_name.Set("old");
  ReadConfig(desk);
  EXPECT_EQ(desk.config, ConfigRecord{});
  EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}

TEST_F(ConfigTest, ShortFileReadsAsBlankNames) {
  // The cut falls inside the festival name; the printer name is complete but must still read as
  // blank.
  WriteFile(kConfigFile, StoredRecord().substr(0, 100));
  ReadConfig(desk);
  EXPECT_EQ(desk.config, ConfigRecord{});
}

TEST_F(ConfigTest, ReservedBytesSurviveEveryReadAndWrite) {
  WriteFile("quilop.cfg", StoredRecord());  // any letter case
  for (int round = 0; round < 3; ++round) {
    ReadConfig(desk);
    desk.config.printer_name.Set("STAMPA" + std::to_string(round));
    WriteConfig(desk);
  }
  std::string expected = StoredRecord();
  // The last round, 2, wrote the name: 7 characters and 23 blanks replace the first 30 bytes only.
  expected.replace(0, 30, std::string("STAMPA2").append(23, ' '));
  EXPECT_EQ(ReadFile("quilop.cfg"), expected);
}

TEST_F(ConfigTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  WriteFile(kConfigFile, StoredRecord());
  ReadConfig(desk);
  desk.config.festival_name.Set("Nuova festa");
  // A disk that takes only 100 bytes more: the write stops half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The 133-byte record cannot fit; with SIGXFSZ ignored the write returns an error instead of the
  // signal ending the process. Only the soft limit drops, so it can be raised again.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(WriteConfig(desk), Failure);
  // The limit holds for the whole process, so later tests could not write their files if it
  // stayed.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  EXPECT_EQ(ReadFile(kConfigFile), StoredRecord());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{kConfigFile});
}

struct EditCase {
  const char* name;
  const char* script;
  const char* stored;  // the printer name afterwards, without blanks
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


class EditPrinterNameTest : public ConfigTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditPrinterNameTest, OnlyEnterStoresTheTypedName) {
  desk.config.printer_name.Set("STAMPA.TXT");
  desk.config.festival_name.Set("Festa");
  con.SetColors(15, 1);
  con.ClearWindow();
  const Page before = con.page(0);
  keys.Type(GetParam().script);
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Str(), PadRight(GetParam().stored, 30));
  EXPECT_EQ(desk.config.festival_name.Trimmed(), "Festa");
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "Inserire il nome della periferica di stampa"));
  EXPECT_EQ(con.page(0), before);  // the screen as it was
}

// Three backspaces turn STAMPA.TXT into STAMPA. and PRN completes it, so typing goes on from the
// end of the old name.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditPrinterNameTest,
    ::testing::Values(
        EditCase{"EscAfterTyping", "{Backspace}{Backspace}{Backspace}LPT{Esc}", "STAMPA.TXT"},
        EditCase{"DownAfterTyping", "XYZ{Down}", "STAMPA.TXT"},
        EditCase{"EnterStores", "{Backspace}{Backspace}{Backspace}PRN{Enter}", "STAMPA.PRN"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConfigTest, PrinterNameTypedToTheFullWidthIsStoredWhole) {
  const std::string thirty = "/dev/usb/lp0-abcdefghijklmnopq";
  ASSERT_EQ(thirty.size(), 30u);
  keys.Type(thirty + "XYZ{Enter}");  // the field takes no more
  EditPrinterName(desk);
  EXPECT_EQ(desk.config.printer_name.Str(), thirty);
}

TEST_F(ConfigTest, FestivalNameTakesFiftyCharactersAndEscKeepsTheOldOne) {
  desk.config.printer_name.Set("STAMPA.TXT");
  const std::string fifty(50, 'F');
  keys.Type(fifty + "G{Enter}");
  EditFestivalName(desk);
  EXPECT_EQ(desk.config.festival_name.Str(), fifty);
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "(verrà visualizzato in vendita e nel login)"));

  // Two characters are rubbed out before Esc, so an edit in progress must be dropped, leaving all
  // fifty.
  keys.Type("{Backspace}{Backspace}{Esc}");
  EditFestivalName(desk);
  EXPECT_EQ(desk.config.festival_name.Str(), fifty);
  EXPECT_EQ(desk.config.printer_name.Trimmed(), "STAMPA.TXT");
}

TEST_F(ConfigTest, AskDayReturnsTheDayNameOnlyAfterEnter) {
  std::string date = "24-06-1995";
  // Esc and Up start the editor again on the date as it stands.
  keys.Type("{Esc}251219{Up}{Enter}");
  // The six digits overwrite day, month and the first half of the year; the old 95 stays, giving
  // 25-12-1995 and the name 251295.
  EXPECT_EQ(AskDay(desk, date), "251295");
  EXPECT_EQ(date, "25-12-1995");
  // Keys left over would mean that Esc or Up had ended the prompt.
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "Inserire o confermare la data (gg-mm-aaaa)"));
}

TEST_F(ConfigTest, AskDayNamesADayTypedWithABlankAsTheSameDay) {
  // The date editor takes a day typed "1 "; the day's files must not know.
  std::string date = "1 -1 -2000";
  keys.Type("{Enter}");
  // Blanks become leading zeros in both results, and the name keeps only the year's last two
  // digits.
  EXPECT_EQ(AskDay(desk, date), "010100");
  EXPECT_EQ(date, "01-01-2000");
}

}  // namespace
}  // namespace quilop
