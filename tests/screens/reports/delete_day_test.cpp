#include "screens/reports/delete_day.h"

#include <filesystem>

#include "platform/storage/files.h"
#include "records/central/ship_watch.h"
#include "screens/reports/reports_fixture.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::kToday;
using testing::Padded;
using testing::PageShows;
using testing::SaleLine;
using testing::WriteDay;

// Neither text contains the other ("sei sicuro" against "sei ancora sicuro"), so PageShows can
// tell which question is on the page.
constexpr char kFirstQuestion[] = "Stai eliminando i dati del 24-06-1995 sei sicuro (S/N)?";
constexpr char kSecondQuestion[] = "Stai eliminando i dati del 24-06-1995 sei ancora sicuro (S/N)?";

class DeleteDayTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    WriteDay(kToday, {SaleLine("001", "Tortelli", 1500)}, 3);
    // A neighbouring day, with its own sales file and counter, shows up a deletion that reaches
    // too far.
    WriteDay("250695", {SaleLine("002", "Vino", 2000)}, 1);
  }
  // Types the day (no date is proposed), then the rest.
  void Run(std::string_view answers) {
    // The date takes nine keys, numbers 0 to 8 for At, so the first answer is key 9 and the second
    // is key 10.
    RunToEnd("24061995{Enter}" + std::string(answers), [&] { DeleteDayData(desk); });
  }
  bool DayThere() const { return FileNameExists("240695.DAT") || FileNameExists("240695.NUM"); }
  // The page shown while the n-th key was read.
  const Page& At(std::size_t key) const { return FrameAtKey(keys, key); }
};

TEST_F(DeleteDayTest, TheDateFieldStartsBlank) {
  Run("n");
  EXPECT_NE(quilop::PageRow(At(0), 12).find("<  -  -    >"), std::string::npos) << quilop::PageRow(At(0), 12);
}

TEST_F(DeleteDayTest, YesTwiceDeletesBothFilesOfThatDayOnly) {
  Run("SSx");
  EXPECT_FALSE(DayThere());
  EXPECT_TRUE(FileNameExists("250695.DAT"));
  EXPECT_EQ(ListMatching("*.NUM"), std::vector<std::string>{"250695.NUM"});
  EXPECT_EQ(Beeps(), 2);
  // The second question over the first; then the window cleared for the end.
  EXPECT_TRUE(PageShows(At(9), kFirstQuestion));
  EXPECT_TRUE(PageShows(At(10), kSecondQuestion));
  EXPECT_FALSE(PageShows(At(10), kFirstQuestion));
  std::vector<std::string> expected(kRows, Padded(""));
  expected[9] = Padded("                       ╔══════════════════════════════╗");
  expected[10] = Padded("                       ║                              ║");
  expected[11] = Padded("                       ║ Eliminati, Premere un tasto  ║");
  expected[12] = Padded("                       ║                              ║");
  expected[13] = Padded("                       ╚══════════════════════════════╝");
  // Comparing all the rows, not just the box, proves that nothing of the date prompt or the
  // questions is left around it.
  EXPECT_EQ(PageRows(keys.shown()), expected);
}

// The record of the receipts printed goes with its day: a day sold again
// under that date must not find the old record.
TEST_F(DeleteDayTest, TheRecordOfThePrintedReceiptsGoesWithTheDay) {
  testing::WriteFile("240695.STP", " 3 \r\n");
  testing::WriteFile("250695.STP", " 1 \r\n");
  Run("SSx");
  EXPECT_FALSE(FileNameExists("240695.STP"));
  EXPECT_TRUE(FileNameExists("250695.STP"));
}

// The spares a sales screen killed with the day open left beside its
// counter and its mark go with the day too; another day's stay.
TEST_F(DeleteDayTest, TheSparesACrashLeftBesideTheCounterGoWithTheDay) {
  testing::WriteFile("240695.STP", " 3 \r\n");
  for (const char* name : {"240695.NUM.k3J9xQ.tmp~", "240695.STP.Ab12Cd.tmp~", "250695.NUM.Zz99zz.tmp~"})
    testing::WriteFile(name, " 2 \r\n");
  Run("SSx");
  EXPECT_EQ(ListMatching("*.tmp~"), std::vector<std::string>{"250695.NUM.Zz99zz.tmp~"});
}

TEST_F(DeleteDayTest, NoAtEitherQuestionDeletesNothing) {
  {
    SCOPED_TRACE("N at the first: the second is never asked");
    Run("N");
    EXPECT_TRUE(FileNameExists("240695.DAT") && FileNameExists("240695.NUM"));
    EXPECT_FALSE(PageShows(keys.shown(), kSecondQuestion));
    EXPECT_EQ(Beeps(), 1);
  }
  {
    SCOPED_TRACE("S then n");
    // Only the key reads are emptied here. The beep count runs on, so the 3 below is one from the
    // first run and two from this one.
    keys.reads.clear();
    Run("sn");
    EXPECT_TRUE(FileNameExists("240695.DAT") && FileNameExists("240695.NUM"));
    EXPECT_TRUE(PageShows(keys.shown(), kSecondQuestion));
    EXPECT_EQ(Beeps(), 3);
  }
}

TEST_F(DeleteDayTest, OnlySAndNAnswerTheQuestions) {
  // Five keys are ignored before the first s and two before the second; the x closes the last box.
  // Esc does not count as a no, and an ignored key does not beep.
  Run("x1{Enter}{Esc}{F10}s" "j{Down}sx");
  EXPECT_FALSE(DayThere());
  EXPECT_EQ(Beeps(), 2);
}

TEST_F(DeleteDayTest, ADayWithoutASalesFileIsSaidSoAndNothingIsAsked) {
  RunToEnd("01071995{Enter}x", [&] { DeleteDayData(desk); });
  EXPECT_EQ(Beeps(), 0);
  // Key 9 is the x after the nine keys of the date: here it meets the box, where an existing day
  // would have its first question.
  const Page& box = At(9);
  EXPECT_EQ(RowsOf(box, 9, 15),
            (std::vector<std::string>{
                Padded("               ╔══════════════════════════════════════════════╗"),
                Padded("         ╔═════║                                              ║══════╗"),
                Padded("         ║     ║ I dati relativi al 01-07-1995 non esistono,  ║      ║"),
                Padded("         ║ Inse║                                              ║995>  ║"),
                Padded("         ║     ║               Premere un tasto               ║      ║"),
                Padded("         ╚═════║                                              ║══════╝"),
                Padded("               ╚══════════════════════════════════════════════╝"),
            }));
  EXPECT_TRUE(FileNameExists("240695.DAT"));
}

TEST_F(DeleteDayTest, ADayWithoutItsCounterIsDeletedAllTheSame) {
  // What asking the takings of a day without sales leaves: an empty sales
  // file and no counter.
  RemoveFile("240695.NUM");
  testing::WriteFile("240695.DAT", "");
  Run("SSx");
  EXPECT_FALSE(DayThere());
  EXPECT_TRUE(PageShows(keys.shown(), "Eliminati, Premere un tasto"));
}

TEST_F(DeleteDayTest, FilesOfTheDayAreFoundInAnyLetterCase) {
  // On a disk that tells upper from lower case, these are no longer the names the other tests use.
  std::filesystem::rename("240695.DAT", "240695.Dat");
  std::filesystem::rename("240695.NUM", "240695.num");
  Run("SSx");
  EXPECT_FALSE(DayThere());
  EXPECT_TRUE(FileNameExists("250695.DAT"));
}

TEST_F(DeleteDayTest, TheCounterIsNotWhatSaysTheDayExists) {
  // A counter alone (a deletion cut short after the sales file went).
  RemoveFile("240695.DAT");
  RunToEnd("24061995{Enter}x", [&] { DeleteDayData(desk); });
  EXPECT_TRUE(PageShows(keys.shown(), "I dati relativi al 24-06-1995 non esistono,"));
  // Once the day counts as missing, its lone counter is left where it is.
  EXPECT_TRUE(FileNameExists("240695.NUM"));
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

// On a till of a festival the day file's identity is noted for the store
// (its lines go there too), and the day's identity and shipped record go
// with the day; on a lone till nothing is noted.
class DeleteDayOfAFestival : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    testing::WriteDay(testing::kToday, {testing::SaleLine("001", "Tortelli", 1500)}, 3);
    testing::WriteDay("250695", {testing::SaleLine("002", "Vino", 2000)}, 1);
    testing::WriteFile("240695.CEN", std::string(32, 'a') + "\r\n");
    testing::WriteFile("240695.SHP", std::string(32, 'a') + " 1\r\n");
    testing::WriteFile("250695.CEN", std::string(32, 'b') + "\r\n");
  }
  void Run(std::string_view answers) {
    RunToEnd("24061995{Enter}" + std::string(answers), [&] { DeleteDayData(desk); });
  }
  central::ShipWatch watch;
};

TEST_F(DeleteDayOfAFestival, TheDayFileIsNotedForTheStoreAndItsCentralFilesGo) {
  desk.ship = &watch;
  Run("SSx");
  EXPECT_FALSE(FileNameExists("240695.DAT"));
  EXPECT_EQ(testing::ReadFile("CENTRAL.DEL"), "240695 " + std::string(32, 'a') + "\r\n");
  EXPECT_FALSE(FileNameExists("240695.CEN"));
  EXPECT_FALSE(FileNameExists("240695.SHP"));
  EXPECT_TRUE(FileNameExists("250695.CEN"));
}

TEST_F(DeleteDayOfAFestival, NoNoteOnALoneTillNorAfterAnN) {
  Run("SN");
  EXPECT_TRUE(FileNameExists("240695.CEN"));
  EXPECT_FALSE(FileNameExists("CENTRAL.DEL"));
  Run("SSx");
  EXPECT_FALSE(FileNameExists("240695.DAT"));
  EXPECT_FALSE(FileNameExists("240695.CEN"));  // a left-over identity goes with its day
  EXPECT_FALSE(FileNameExists("CENTRAL.DEL"));
}

}  // namespace
}  // namespace quilop
