// A receipt the desk stopped in the middle of (a power cut, a kill) is taken
// up again when the day is opened: its lines on the table, its total, a box
// that says so once; from there it is closed, deleted or added to as any
// receipt in progress. A day whose last receipt was closed opens as ever.
#include <string>
#include <vector>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

const std::string kEmptyRow = "║      ║                          ║    ║            ║                          ║";
constexpr char kTakenUp[] = "Ripreso lo scontrino interrotto";

// Receipt 3 closed, receipt 4 deleted with F10 after one line, then
// receipt 4 again, two lines typed when the desk stopped.
const std::string kClosed3 = SlotBytes(3, "C30", "Caffè", 1000, 1, 1000);
const std::string kA10x2 = SlotBytes(4, "A10", "Birra media", 1500, 2, 3000);
const std::string kFree = SlotBytes(4, "som", "Offerta", 1000, 1, 1000);
const std::string kInterrupted = kClosed3 + CancelledSlot() + kA10x2 + kFree;

class SalesResumeTest : public SalesTest {
 protected:
  SalesResumeTest() {
    WriteFile(kDayFile, kInterrupted);
    WriteFile(kCounterFile, " 3 \r\n");
  }
};

TEST_F(SalesResumeTest, TheInterruptedReceiptShowsAgainWithItsTotalAndABoxThatSaysSo) {
  Sell("{None}x{None}");
  // The box, once, over the screen as the cashier left it.
  const Page& box = moments.at(0).page;
  EXPECT_TRUE(PageShows(box, kTakenUp));
  EXPECT_TRUE(PageShows(box, "Premere un tasto"));
  EXPECT_EQ(PageRow(box, 3).substr(0, 22), "Scontrino  4   Op. 007");
  EXPECT_EQ(PageRow(box, 7), TableRow("A10", "Birra media", " 2", "1,500", "3,000"));
  EXPECT_EQ(PageRow(box, 8), TableRow("som", "Offerta", " 1", "1,000", "1,000"));
  EXPECT_EQ(PageRow(box, 21), Padded("Totale L.     4,000" + std::string(35, ' ') + "Quantità: 1    Pagina 1/1"));
  EXPECT_EQ(PageRow(box, 22).substr(0, 28), "Inserire codice o quantità ");
  // Gone after a key, and not raised again.
  EXPECT_FALSE(PageShows(keys.shown(), kTakenUp));
  EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 2", "1,500", "3,000"));
  EXPECT_EQ(Row(8), TableRow("som", "Offerta", " 1", "1,000", "1,000"));
  EXPECT_EQ(Row(9), kEmptyRow);
  EXPECT_EQ(Row(21), Padded("Totale L.     4,000" + std::string(35, ' ') + "Quantità: 1    Pagina 1/1"));
  EXPECT_EQ(Beeps(), 0);
  // Opening wrote nothing.
  EXPECT_EQ(DayBytes(), kInterrupted);
  EXPECT_EQ(ReadFile(kCounterFile), " 3 \r\n");
}

TEST_F(SalesResumeTest, NineNineNineClosesAndPrintsExactlyThatReceiptUnderItsNumber) {
  Sell("x999{Enter}{Enter}{None}A10{Enter}");
  EXPECT_EQ(moments.at(0).printed,
            ReceiptBody(0, " 4", {"Birra media          2   3,000", "Offerta              1   1,000"}, "4,000"));
  EXPECT_EQ(moments.at(0).counter, " 4 \r\n");
  EXPECT_EQ(RowAt(0, 3).substr(0, 22), "Scontrino  5   Op. 007");
  EXPECT_EQ(RowAt(0, 7), kEmptyRow);
  // The next receipt goes after it; nothing was counted twice.
  EXPECT_EQ(DayBytes(), kInterrupted + SlotBytes(5, "A10", "Birra media", 1500, 1, 1500));
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesResumeTest, ItGrowsRefusesEndAndF10CancelsItUnderItsNumber) {
  Sell("xC30{Enter}{None}{End}{None}x{F10}S{None}B20{Enter}");
  // A new line joins the receipt, after its lines.
  EXPECT_EQ(RowAt(0, 9), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 21).substr(0, 19), "Totale L.     5,000");
  EXPECT_TRUE(PageShows(moments.at(1).page, "E' in corso uno scontrino, impossibile uscire"));
  // F10: every slot of it cancelled, the counter untouched, the next
  // receipt under the same number after them.
  EXPECT_EQ(moments.at(2).day, kClosed3 + CancelledSlot() + CancelledSlot() + CancelledSlot() + CancelledSlot());
  EXPECT_EQ(RowAt(2, 7), kEmptyRow);
  EXPECT_EQ(RowAt(2, 21).substr(0, 19), "Totale L.         0");
  EXPECT_EQ(RowAt(2, 3).substr(0, 22), "Scontrino  4   Op. 007");
  EXPECT_EQ(DayBytes(), moments.at(2).day + SlotBytes(4, "B20", "Panino con salamella", 5000, 1, 5000));
  EXPECT_EQ(ReadFile(kCounterFile), " 3 \r\n");
}

class SalesResumeDayTest : public SalesTest {};

TEST_F(SalesResumeDayTest, ALongReceiptShowsItsLastPageAndReusesTheSlotsFreedByDeletions) {
  // Receipt 1 closed; receipt 2 open with fifteen lines, two more of them
  // deleted before the desk stopped, which left two cancelled slots after.
  std::string bytes = SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000);
  for (int i = 0; i < 15; ++i) bytes += SlotBytes(2, "C30", "Caffè", 1000, 1, 1000);
  const std::string open = bytes;
  bytes += CancelledSlot() + CancelledSlot();
  WriteFile(kDayFile, bytes);
  WriteFile(kCounterFile, " 1 \r\n");
  Sell("x{None}{PgUp}{None}{Enter}A10{Enter}");
  EXPECT_EQ(RowAt(0, 7), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 9), kEmptyRow);
  EXPECT_EQ(ShownPageAt(0), "2/2");
  EXPECT_EQ(RowAt(0, 21).substr(0, 19), "Totale L.    15,000");
  EXPECT_EQ(ShownPageAt(1), "1/2");
  EXPECT_EQ(RowAt(1, 19), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  // The next line goes where the first cancelled slot was, on page 2.
  EXPECT_EQ(Row(9), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(DayBytes(), open + SlotBytes(2, "A10", "Birra media", 1500, 1, 1500) + CancelledSlot());
}

TEST_F(SalesResumeDayTest, ALastSlotCutShortIsNoLineOfTheReceiptAndIsOverwritten) {
  // The power went while the third line was being stored: 30 of its 45
  // bytes reached the disk (enough for the slot to count), none shown.
  const std::string lines = kClosed3 + kA10x2 + kFree;
  WriteFile(kDayFile, lines + SlotBytes(4, "B20", "Panino con salamella", 5000, 1, 5000).substr(0, 30));
  WriteFile(kCounterFile, " 3 \r\n");
  Sell("x{None}C30{Enter}");
  EXPECT_EQ(RowAt(0, 9), kEmptyRow);
  EXPECT_EQ(RowAt(0, 21).substr(0, 19), "Totale L.     4,000");
  EXPECT_EQ(DayBytes(), lines + SlotBytes(4, "C30", "Caffè", 1000, 1, 1000));
}

TEST_F(SalesResumeDayTest, ALineLeftTwiceByAnInterruptedDeletionShowsTwiceAndCanBeDeleted) {
  // B20 was being deleted: C30 had moved down into its slot, and the desk
  // stopped before the old last slot was cancelled.
  const std::string a10 = SlotBytes(4, "A10", "Birra media", 1500, 1, 1500);
  const std::string c30 = SlotBytes(4, "C30", "Caffè", 1000, 1, 1000);
  WriteFile(kDayFile, kClosed3 + a10 + c30 + c30);
  WriteFile(kCounterFile, " 3 \r\n");
  Sell("x{None}{Up}{F7}{None}999{Enter}{Enter}");
  EXPECT_EQ(RowAt(0, 8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 9), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 21).substr(0, 19), "Totale L.     3,500");
  EXPECT_EQ(RowAt(1, 9), kEmptyRow);
  EXPECT_EQ(RowAt(1, 21).substr(0, 19), "Totale L.     2,500");
  EXPECT_EQ(Printed(), ReceiptBody(0, " 4", {"Birra media          1   1,500", "Caffè                1   1,000"_cp},
                                   "2,500"));
  EXPECT_EQ(DayBytes(), kClosed3 + a10 + c30 + CancelledSlot());
}

TEST_F(SalesResumeDayTest, ADayWhoseLastReceiptIsClosedOrGoneOpensAsEver) {
  const std::string a10 = SlotBytes(1, "A10", "Birra media", 1500, 1, 1500);
  struct Case {
    const char* what;
    std::string day;
    const char* counter;  // nullptr: no counter file
    int receipt;          // the receipt sold next
    const char* counter_after;
  };
  const Case cases[] = {
      {"the last receipt closed", kClosed3 + kA10x2, " 4 \r\n", 5, " 4 \r\n"},
      {"the last receipt deleted", kClosed3 + CancelledSlot() + CancelledSlot(), " 3 \r\n", 4, " 3 \r\n"},
      {"only deleted lines", CancelledSlot() + CancelledSlot(), " 2 \r\n", 3, " 2 \r\n"},
      // A counter of 1 is also what an empty day opened leaves: receipt 1
      // cannot be told from a closed one, and counts as closed.
      {"receipt 1 stopped", a10 + a10, " 1 \r\n", 2, " 1 \r\n"},
      // A lost counter says nothing of the last receipt: rebuilt from the
      // highest number, it counts as closed.
      {"the counter lost", kClosed3 + kA10x2, nullptr, 5, " 4 \r\n"},
      {"the counter empty", kClosed3 + kA10x2, "", 5, " 4 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kDayFile, c.day);
    if (c.counter)
      WriteFile(kCounterFile, c.counter);
    else
      std::filesystem::remove(kCounterFile);
    const int beeps_before = Beeps();
    Sell("{None}A10{Enter}");
    EXPECT_FALSE(PageShows(moments.back().page, kTakenUp));
    EXPECT_EQ(RowAt(moments.size() - 1, 7), kEmptyRow);
    EXPECT_EQ(Row(3).substr(0, 22), "Scontrino  " + std::to_string(c.receipt) + "   Op. 007");
    EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
    EXPECT_EQ(Row(8), kEmptyRow);
    EXPECT_EQ(DayBytes(), c.day + SlotBytes(c.receipt, "A10", "Birra media", 1500, 1, 1500));
    EXPECT_EQ(ReadFile(kCounterFile), c.counter_after);
    EXPECT_EQ(Beeps(), beeps_before);
  }
}

}  // namespace
}  // namespace quilop::testing
