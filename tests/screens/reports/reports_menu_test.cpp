#include "screens/reports/reports_menu.h"

#include "platform/storage/files.h"
#include "screens/reports/reports_fixture.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::kPrinterFile;
using testing::kToday;
using testing::Padded;
using testing::PageShows;
using testing::ReadFile;
using testing::SaleLine;
using testing::WriteDay;
using testing::WriteFile;

constexpr char kMenuTitle[] = "Resoconti";
constexpr char kSaleDaysRow[] = "230695.NUM      240695.NUM";

class ReportsMenuTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    WriteDay(kToday, {SaleLine("001", "Tortelli", 1500), SaleLine("002", "Vino", 2000)});
    WriteDay("230695", {SaleLine("001", "Tortelli", 1500)});
    // What the main menu leaves on rows 1 and 2.
    con.SetColors(15, 0);
    con.MoveCursor(1, 1);
    con.PutText("Menu principale");
  }
  void Run(std::string_view script) { RunToEnd(script, [&] { ReportsMenu(desk); }); }
  // Index of the first key read at or after `from` that is `key`.
  std::size_t KeyIndex(const std::string& key, std::size_t from = 0) const {
    for (std::size_t i = from; i < keys.reads.size(); ++i)
      if (keys.reads[i].first == key) return i;
    ADD_FAILURE() << "key never read: " << key;
    return keys.reads.size() - 1;
  }
  bool IsMenu(const Page& page) const {
    return PageShows(page, kMenuTitle) && PageShows(page, "Giorni con vendite") && !PageShows(page, "Accesso negato");
  }
};

TEST_F(ReportsMenuTest, ReadOnlyUserMayOnlyListTheSaleDays) {
  desk.current_user.access_level = kLevelReadOnly;
  Run("1a2b3c4d5e{Esc}");
  for (const char* choice : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(choice);
    const std::size_t at = KeyIndex(choice);
    EXPECT_TRUE(IsMenu(FrameAtKey(keys, at)));
    EXPECT_TRUE(PageShows(FrameAtKey(keys, at + 1), "Accesso negato"));
    EXPECT_TRUE(IsMenu(FrameAtKey(keys, at + 2)));
  }
  const Page& list = FrameAtKey(keys, KeyIndex("e"));
  EXPECT_EQ(PageRow(list, 3), Padded(kSaleDaysRow));
  EXPECT_EQ(PageRow(list, 4), Padded("Premere un tasto"));
  // Nothing was asked, printed or written.
  EXPECT_FALSE(std::filesystem::exists(kPrinterFile));
  EXPECT_TRUE(FileNameExists("240695.DAT"));
}

TEST_F(ReportsMenuTest, SupervisorReachesEveryCommand) {
  // Takings; sales on the screen; sales printed; deleting (answered N); the
  // list of sale days; Esc.
  Run("1{Enter}a" "2{Enter}bc" "3{Enter}" "424061995{Enter}n" "5d" "{Esc}");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("a")), "L. 3,500"));
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("c")), "Totale Incassi: 3,500"));
  EXPECT_NE(ReadFile(kPrinterFile).find("Totale Incassi: 3,500\r\n"), std::string::npos);
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("n")), "sei sicuro (S/N)?"));
  EXPECT_TRUE(FileNameExists("240695.DAT"));
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("d")), kSaleDaysRow));
  EXPECT_TRUE(IsMenu(FrameAtKey(keys, KeyIndex("\x1b"))));
}

TEST_F(ReportsMenuTest, OtherNumbersShowTheMenuAgain) {
  // The installed INTER.MNU has eight hot keys; 9 and 0 are no item.
  Run("90{Esc}");
  for (std::size_t i = 0; i < keys.reads.size(); ++i) EXPECT_TRUE(IsMenu(FrameAtKey(keys, i))) << i;
}

TEST_F(ReportsMenuTest, AMenuFileOfFiveItemsWrittenBeforeTheFestivalsFiguresKeepsWorking) {
  WriteFile(kReportsMenuFile,
            "5\r\n32\r\nResoconti\r\n4\r\nIncasso del giorno\r\n\r\nVendite per prodotto\r\n\r\n"
            "Stampa vendite per prodotto\r\n\r\nCancella i dati di un giorno\r\n\r\nGiorni con vendite\r\n"
            "\r\n12345\r\n15\r\n0\r\n0\r\n7\r\n15\r\n1\r\n14\r\n");
  Run("6789" "5a" "1{Enter}b" "{Esc}");
  for (const char* key : {"6", "7", "8", "9", "5", "1", "\x1b"}) EXPECT_TRUE(IsMenu(FrameAtKey(keys, KeyIndex(key)))) << key;
  EXPECT_EQ(PageRow(FrameAtKey(keys, KeyIndex("a")), 3), Padded(kSaleDaysRow));
  EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex("b")), "L. 3,500"));
}

TEST_F(ReportsMenuTest, TheFestivalsFiguresAreForSupervisorsAndSayWhenThereIsNoCentralStore) {
  desk.current_user.access_level = kLevelReadOnly;
  Run("6a7b8c{Esc}");
  for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(PageShows(FrameAtKey(keys, KeyIndex(key)), "Accesso negato"));
  desk.current_user.access_level = kLevelSupervisor;
  keys.reads.clear();
  Run("6a7b8c{Esc}");
  for (const char* key : {"a", "b", "c"}) {
    const Page& box = FrameAtKey(keys, KeyIndex(key));
    EXPECT_TRUE(PageShows(box, "Questa cassa non è collegata a un archivio centrale")) << key;
    EXPECT_EQ(PageRow(box, 4), PageRow(FrameAtKey(keys, 0), 4)) << key;  // over the menu
  }
  EXPECT_TRUE(IsMenu(FrameAtKey(keys, KeyIndex("\x1b"))));
  EXPECT_FALSE(std::filesystem::exists(kPrinterFile));
}

TEST_F(ReportsMenuTest, PrintWindowIsRowsThreeToTwentyFiveUntilTheScreenListing) {
  Run("5a" "2{Enter}bc" "5d" "{Esc}");
  // Rows 1 and 2 stay as the main menu left them, and the list starts on row 3.
  const Page& first = FrameAtKey(keys, 0);
  EXPECT_EQ(PageRow(first, 1), Padded("Menu principale"));
  EXPECT_EQ(PageRow(FrameAtKey(keys, KeyIndex("a")), 1), Padded("Menu principale"));
  EXPECT_EQ(PageRow(FrameAtKey(keys, KeyIndex("a")), 3), Padded(kSaleDaysRow));
  // The screen listing takes the whole screen and leaves it so: the menu
  // and the list after it clear from row 1.
  const Page& after = FrameAtKey(keys, KeyIndex("5", KeyIndex("c")));
  EXPECT_TRUE(IsMenu(after));
  EXPECT_EQ(PageRow(after, 1), Padded(""));
  EXPECT_EQ(PageRow(FrameAtKey(keys, KeyIndex("d")), 1), Padded(kSaleDaysRow));
  // Left with the whole screen.
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), kRows);
}

}  // namespace
}  // namespace quilop
