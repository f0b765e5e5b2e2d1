// The keys of the sales screen: paging, the selection, deleting a line,
// changing its quantity, deleting the receipt, leaving.
#include <string>
#include <vector>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

const std::string kEmptyRow = "║      ║                          ║    ║            ║                          ║";

// The receipt's lines typed one after the other: Caffè at quantities 1, 2, 3...
std::string Lines(int count) {
  std::string script;
  for (int i = 1; i <= count; ++i) script += std::to_string(i % 10) + "{Enter}C30{Enter}";
  return script;
}

class SalesKeysTest : public SalesTest {
 protected:
  // The quantity column of a row (cells 36 to 39) at a moment.
  std::string QtyAt(std::size_t moment, int row) const {
    return cp437::ToUtf8(cp437::FromUtf8(RowAt(moment, row)).substr(35, 4));
  }
  // The marks of a selected row: "+" in black on light grey at column 1,
  // the separators and column 80.
  bool Marked(const Page& page, int row) const {
    for (int column : {1, 8, 35, 40, 53, 80}) {
      const Cell& c = page.at(row, column);
      if (c.ch != '+' || c.attr != 0x70) return false;
    }
    return true;
  }
  int MarkedRow(const Page& page) const {
    int found = 0;
    for (int row = 7; row <= 19; ++row)
      if (Marked(page, row)) found = found == 0 ? row : -1;
    return found;
  }
};

TEST_F(SalesKeysTest, FifteenLinesPageUpAndDownAndBeepAtEitherEnd) {
  Sell(Lines(15) + "{None}{PgUp}{None}{PgUp}{None}{PgDn}{None}{PgDn}{None}");
  EXPECT_EQ(ShownPageAt(0), "2/2");
  EXPECT_EQ(QtyAt(0, 8), " 5  ");
  EXPECT_EQ(ShownPageAt(1), "1/2");
  for (int row = 7; row <= 19; ++row) EXPECT_EQ(QtyAt(1, row), " " + std::to_string((row - 6) % 10) + "  ") << row;
  EXPECT_EQ(moments.at(2).beeps, 1);  // PgUp on page 1
  EXPECT_EQ(ShownPageAt(2), "1/2");
  EXPECT_EQ(ShownPageAt(3), "2/2");
  EXPECT_EQ(QtyAt(3, 7), " 4  ");
  EXPECT_EQ(QtyAt(3, 8), " 5  ");
  EXPECT_EQ(RowAt(3, 9), kEmptyRow);
  EXPECT_EQ(moments.at(4).beeps, 2);  // PgDn on the last page
}

TEST_F(SalesKeysTest, DownWithoutASelectionTakesTheLastLineAndBeepsUpThenMovesUp) {
  Sell(Lines(5) + "{Down}{None}{Up}{None}{Up}{Up}{Up}{None}{Up}{None}{Down}{Down}{Down}{Down}{Down}{None}");
  EXPECT_EQ(MarkedRow(moments.at(0).page), 11);
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_EQ(RowAt(0, 23), Padded(std::string(44, ' ') + " F7 Elimina    F3 Modifica Quantità"));
  EXPECT_EQ(MarkedRow(moments.at(1).page), 10);
  EXPECT_EQ(MarkedRow(moments.at(2).page), 7);
  EXPECT_EQ(moments.at(2).beeps, 1);
  EXPECT_EQ(MarkedRow(moments.at(3).page), 7);  // Up at the top beeps
  EXPECT_EQ(moments.at(3).beeps, 2);
  EXPECT_EQ(MarkedRow(moments.at(4).page), 11);  // Down stops at the last line, beeping
  EXPECT_EQ(moments.at(4).beeps, 3);
  // An unmarked row gets its separators back.
  EXPECT_EQ(RowAt(4, 10).substr(0, 3), "║");
  EXPECT_EQ(RowAt(4, 10), "║ C30  ║Caffè                     ║ 4  ║  1,000     ║       4,000              ║");
}

// PgUp on page 1 (or PgDn on the last page) ends a selection and beeps:
// the page stays, and Up or Down then select its last line again, over
// every line of the page, as they do before any selection.
TEST_F(SalesKeysTest, ASelectionEndedByAPageKeyThatBeepsStartsAgainFromTheLastLine) {
  Sell(Lines(5) + "{Up}{Up}{Up}{PgUp}{None}{Up}{None}{Down}{None}{Up}{Up}{PgDn}{Down}{None}");
  EXPECT_EQ(MarkedRow(moments.at(0).page), 0);
  EXPECT_EQ(RowAt(0, 9), TableRow("C30", "Caffè", " 3", "1,000", "3,000"));
  EXPECT_EQ(MarkedRow(moments.at(1).page), 11);
  EXPECT_EQ(MarkedRow(moments.at(2).page), 11);  // Down at the last line beeps
  EXPECT_EQ(MarkedRow(moments.at(3).page), 11);
  EXPECT_EQ(moments.at(3).beeps, 4);
}

TEST_F(SalesKeysTest, KeysWithNothingToActOnBeepAndChangeNothing) {
  // Up and Down on an empty page, F7 and F3 without a selection.
  Sell("{Up}{Down}{F7}{F3}{None}C30{Enter}{F7}{F3}{None}");
  EXPECT_EQ(moments.at(0).beeps, 3);  // Down on an empty page does nothing at all
  EXPECT_EQ(MarkedRow(moments.at(0).page), 0);
  EXPECT_EQ(moments.at(1).beeps, 5);
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "C30", "Caffè", 1000, 1, 1000));
}

TEST_F(SalesKeysTest, EnterOrANewLineBringsBackTheLastPage) {
  Sell(Lines(15) + "{PgUp}{Enter}{None}{PgUp}{Up}{None}A10{Enter}{None}");
  EXPECT_EQ(ShownPageAt(0), "2/2");
  EXPECT_EQ(MarkedRow(moments.at(1).page), 19);
  EXPECT_EQ(ShownPageAt(1), "1/2");
  // The new line goes below the last one, on the last page.
  EXPECT_EQ(ShownPageAt(2), "2/2");
  EXPECT_EQ(MarkedRow(moments.at(2).page), 0);
  EXPECT_EQ(RowAt(2, 9), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(RowAt(2, 23), Padded(""));
}

TEST_F(SalesKeysTest, DeletingTheSecondOfThreeLinesMovesTheThirdDownAndCancelsItsSlot) {
  SellAndLeave("A10{Enter}2{Enter}B20{Enter}C30{Enter}{Up}{Up}{F7}{None}999{Enter}{Enter}{End}");
  EXPECT_EQ(moments.at(0).day, SlotBytes(1, "A10", "Birra media", 1500, 1, 1500) +
                                   SlotBytes(1, "C30", "Caffè", 1000, 1, 1000) + CancelledSlot());
  EXPECT_EQ(RowAt(0, 7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(RowAt(0, 8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(RowAt(0, 9), kEmptyRow);
  EXPECT_EQ(RowAt(0, 21).substr(0, 19), "Totale L.     2,500");
  EXPECT_EQ(MarkedRow(moments.at(0).page), 0);
  EXPECT_EQ(RowAt(0, 23), Padded(""));
  // Closed and left: the two lines, once each, then the cancelled slot.
  EXPECT_EQ(DayBytes(), moments.at(0).day);
  EXPECT_NE(Printed().find("Birra media          1   1,500\r\n"
                           "Caff\x8A                1   1,000\r\n"),
            std::string::npos);
  EXPECT_NE(Printed().find("  Totale   \x0e" "2,500\r\n"), std::string::npos);
}

TEST_F(SalesKeysTest, ALastPageEmptiedByDeletionsStaysAndFillsAgain) {
  Sell(Lines(14) + "{Up}{F7}{None}{PgDn}{None}A10{Enter}{None}");
  EXPECT_EQ(ShownPageAt(0), "2/2");
  EXPECT_EQ(RowAt(0, 7), kEmptyRow);
  EXPECT_EQ(moments.at(1).beeps, 1);  // PgDn on the last page, which stays
  EXPECT_EQ(ShownPageAt(1), "2/2");
  EXPECT_EQ(RowAt(2, 7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(moments.at(2).day.size(), 14u * 45);
  EXPECT_EQ(moments.at(2).day.substr(13 * 45), SlotBytes(1, "A10", "Birra media", 1500, 1, 1500));
}

// Two lines deleted from a receipt of 14 leave 12, all on page 1, while the
// emptied page 2 stays counted. A new line goes into slot 13: it shows on
// the row of that slot, page 1 row 19, so that selecting the row it shows
// on selects that line and F7 deletes it (not the slot after the receipt).
TEST_F(SalesKeysTest, ALineAddedAfterDeletionsEmptiedTheLastPageShowsWhereItIsStored) {
  Sell(Lines(14) + "{PgUp}{Up}{F7}{Up}{F7}{Enter}{None}A10{Enter}{None}{Up}{None}{F7}{None}A10{Enter}C30{Enter}{None}");
  EXPECT_EQ(ShownPageAt(0), "2/2");
  EXPECT_EQ(RowAt(0, 7), kEmptyRow);
  // The new line, in slot 13.
  EXPECT_EQ(moments.at(1).day.substr(12 * 45, 45), SlotBytes(1, "A10", "Birra media", 1500, 1, 1500));
  EXPECT_EQ(ShownPageAt(1), "1/2");
  EXPECT_EQ(RowAt(1, 19), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(MarkedRow(moments.at(2).page), 19);
  // F7 deleted it: 12 lines again, both later slots cancelled.
  EXPECT_EQ(moments.at(3).day.substr(12 * 45), CancelledSlot() + CancelledSlot());
  EXPECT_EQ(RowAt(3, 19), kEmptyRow);
  EXPECT_EQ(RowAt(3, 21).substr(0, 19), "Totale L.    48,000");
  // Page 1 fills up and the next line starts page 2, which is still there.
  EXPECT_EQ(RowAt(4, 7), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(ShownPageAt(4), "2/2");
  EXPECT_EQ(moments.at(4).day.substr(12 * 45), SlotBytes(1, "A10", "Birra media", 1500, 1, 1500) +
                                                   SlotBytes(1, "C30", "Caffè", 1000, 1, 1000));
}

TEST_F(SalesKeysTest, F3ChangesTheQuantityOfAFreeLineToPriceTimesQuantity) {
  Sell("SOM{Enter}Offerta{Enter}1000{Enter}{Up}{F3}{None}3{Enter}{None}");
  EXPECT_EQ(RowAt(0, 21), Padded("Inserire la quantità ░░░"));
  EXPECT_EQ(RowAt(0, 22), Padded(""));
  EXPECT_EQ(RowAt(0, 23), Padded(""));
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "SOM", "Offerta", 1000, 3, 3000));
  EXPECT_EQ(MarkedRow(moments.at(1).page), 7);  // the same line stays selected
  EXPECT_EQ(RowAt(1, 21).substr(0, 19), "Totale L.     3,000");
  EXPECT_EQ(screen.Text(7, 36, 4), " 3  ");
  EXPECT_EQ(screen.Text(7, 54, 12), "       3,000");
}

TEST_F(SalesKeysTest, F3TakesAnEmptyTextAsZeroAndAsksAgainAbove99) {
  Sell("2{Enter}A10{Enter}{Up}{F3}150{Enter}{None}{Backspace}{Backspace}{Backspace}{Esc}{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "Inserire la quantità"));
  EXPECT_EQ(moments.at(0).beeps, 0);  // asked again without a word
  EXPECT_EQ(moments.at(0).day, SlotBytes(1, "A10", "Birra media", 1500, 2, 3000));
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "A10", "Birra media", 1500, 0, 0));
  EXPECT_EQ(RowAt(1, 21).substr(0, 19), "Totale L.         0");
  // The Esc that ended the quantity is dropped: the selection stays.
  EXPECT_EQ(MarkedRow(moments.at(1).page), 7);
}

TEST_F(SalesKeysTest, F3RefusesAQuantityWhoseAmountWouldLeave32Bits) {
  Sell("X99{Enter}{Up}{F3}5{Enter}{None}{Backspace}2{Enter}{None}");
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_EQ(moments.at(0).day, SlotBytes(1, "X99", "Oro", 999'999'999, 1, 999'999'999));
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "X99", "Oro", 999'999'999, 2, 1'999'999'998));
}

TEST_F(SalesKeysTest, F10AnsweredNKeepsTheReceiptAndEndsTheSelection) {
  Sell("A10{Enter}C30{Enter}{Up}{F10}{None}x{None}n{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "Elimino il presente scontrino? (S/N)"));
  EXPECT_TRUE(PageShows(moments.at(1).page, "Elimino il presente scontrino? (S/N)"));  // only S or N
  EXPECT_FALSE(PageShows(moments.at(2).page, "Elimino"));
  EXPECT_EQ(MarkedRow(moments.at(2).page), 0);
  EXPECT_EQ(PageRow(moments.at(2).page, 8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(moments.at(2).day.size(), 90u);
  EXPECT_EQ(RowAt(2, 21).substr(0, 19), "Totale L.     2,500");
}

TEST_F(SalesKeysTest, F10AnsweredSCancelsEveryLineAndTheNextReceiptKeepsTheNumber) {
  WriteFile(kDayFile, SlotBytes(6, "B20", "Panino con salamella", 5000, 1, 5000));
  WriteFile(kCounterFile, " 6 \r\n");
  Sell("A10{Enter}B20{Enter}3{Enter}C30{Enter}4{Enter}{F10}S{None}A10{Enter}{None}");
  const std::string old = SlotBytes(6, "B20", "Panino con salamella", 5000, 1, 5000);
  EXPECT_EQ(moments.at(0).day, old + CancelledSlot() + CancelledSlot() + CancelledSlot());
  EXPECT_EQ(RowAt(0, 7), kEmptyRow);
  EXPECT_EQ(RowAt(0, 21), Padded("Totale L.         0" + std::string(35, ' ') + "Quantità: 4    Pagina 1/1"));
  EXPECT_EQ(RowAt(0, 3).substr(0, 22), "Scontrino  7   Op. 007");
  EXPECT_EQ(moments.at(1).day, moments.at(0).day + SlotBytes(7, "A10", "Birra media", 1500, 4, 6000));
  EXPECT_EQ(moments.at(1).counter, " 6 \r\n");
  EXPECT_EQ(RowAt(1, 7), TableRow("A10", "Birra media", " 4", "1,500", "6,000"));
}

TEST_F(SalesKeysTest, ACodeEndedWithF7DeletesTheSelectedLineThenAddsTheProduct) {
  Sell("A10{Enter}B20{Enter}C30{Enter}{Up}{Up}{Up}A10{F7}{None}");
  EXPECT_EQ(moments.at(0).day, SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000) +
                                   SlotBytes(1, "C30", "Caffè", 1000, 1, 1000) +
                                   SlotBytes(1, "A10", "Birra media", 1500, 1, 1500));
  EXPECT_EQ(RowAt(0, 9), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(MarkedRow(moments.at(0).page), 0);
}

TEST_F(SalesKeysTest, EndWithAReceiptInProgressSaysSoAndStays) {
  Sell("A10{Enter}{End}{None}x{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "E' in corso uno scontrino, impossibile uscire"));
  EXPECT_TRUE(PageShows(moments.at(0).page, "Premere un tasto"));
  EXPECT_EQ(moments.at(1).page, keys.shown());
  EXPECT_FALSE(PageShows(moments.at(1).page, "impossibile uscire"));
  EXPECT_EQ(RowAt(1, 7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
}

TEST_F(SalesKeysTest, ClosingEndsTheSelectionAndPaging) {
  Sell(Lines(15) + "{PgUp}{Up}999{Enter}{None}{Enter}{None}");
  EXPECT_EQ(MarkedRow(moments.at(0).page), 0);
  EXPECT_EQ(PageRow(moments.at(0).page, 19).substr(0, 3), "║");
  EXPECT_EQ(ShownPageAt(1), "1/1");
  EXPECT_EQ(RowAt(1, 7), kEmptyRow);
}

}  // namespace
}  // namespace quilop::testing
