// The sales screen: its layout, the entry of quantities and codes, free
// lines, pages, closing receipts and what each does to the day's files.
#include <string>
#include <vector>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

// Runs the sales screen on scripted keys and compares screen rows, day file, counter file and
// printed text with exact expected values. Each {None} in a script gives one entry of moments,
// counted from 0, with the page, beeps, files and paper as they stood there; Row, DayBytes,
// Printed and Beeps tell how things stand once the script has run. A line goes into the day file
// as soon as it is sold, in a slot of 45 bytes, while 999 closes the receipt, prints it and brings
// the counter to its number. Tests that prepare the day or the counter must write them before
// Sell, because opening the screen reads both.
const std::string kEmptyRow = "║      ║                          ║    ║            ║                          ║";

// On a new day the counter is written as 1 at once, before any receipt is closed, and the screen
// still shows receipt 1. On a day already begun the next receipt is the counter plus one.
TEST_F(SalesTest, ANewDayStartsAnEmptyFileAndReceiptOneOnTheWholeScreen) {
  Sell("");
  EXPECT_EQ(DayBytes(), "");
  EXPECT_TRUE(std::filesystem::exists(kDayFile));
  EXPECT_EQ(ReadFile(kCounterFile), " 1 \r\n");
  std::vector<std::string> expected = {
      Padded(std::string(31, ' ') + "Stampa Scontrini"),
      Padded(std::string(32, ' ') + "Sagra di prova"),
      Padded("Scontrino  1   Op. 007" + std::string(40, ' ') + kDateLine),
      "╔══════╦══════════════════════════╦════╦════════════╦══════════════════════════╗",
      "║Codice║Descrizione               ║Q.tà║Prezzo      ║Importo Operazione        ║",
      "╠══════╬══════════════════════════╬════╬════════════╬══════════════════════════╣",
  };
  // The six rows above are the titles and the table's head, so the lines start at row 7. Rows 7 to
  // 19 hold thirteen of them, which is a full page.
  for (int row = 7; row <= 19; ++row) expected.push_back(kEmptyRow);
  expected.push_back("╚══════╩══════════════════════════╩════╩════════════╩══════════════════════════╝");
  expected.push_back(Padded("Totale L.         0" + std::string(35, ' ') + "Quantità: 1    Pagina 1/1"));
  expected.push_back(Padded("Inserire codice o quantità   ░░░" + std::string(30, ' ') + "999 per la stampa"));
  expected.push_back(Padded(""));
  expected.push_back(Padded(""));
  expected.push_back(Padded("Tasto Fine-Uscita dalla vendita  F10-Elimina Scontrino"));
  EXPECT_EQ(Rows(), expected);

  // Colours: the status line and the entry field black on light grey,
  // everything else bright white on black.
  const std::vector<std::string> fg = PageForegrounds(con.page(0));
  const std::vector<std::string> bg = PageBackgrounds(con.page(0));
  for (int row = 1; row <= 24; ++row) {
    std::string want_fg(80, 'F'), want_bg(80, '0');
    if (row == 22) {
      // Offset 29 counts from 0: the entry field takes columns 30 to 32, the three shaded cells of
      // row 22.
      want_fg.replace(29, 3, "000");
      want_bg.replace(29, 3, "777");
    }
    EXPECT_EQ(fg[row - 1], want_fg) << "row " << row;
    EXPECT_EQ(bg[row - 1], want_bg) << "row " << row;
  }
  EXPECT_EQ(fg[24], std::string(80, '0'));
  EXPECT_EQ(bg[24], std::string(80, '7'));
}

TEST_F(SalesTest, LeavingAtOnceKeepsReceiptOneAndClosesTheFiles) {
  SellAndLeave("{End}");
  EXPECT_EQ(ReadFile(kCounterFile), " 1 \r\n");
  EXPECT_EQ(DayBytes(), "");
  EXPECT_EQ(Printed(), "");  // the printer was opened, and nothing printed
}

TEST_F(SalesTest, APrinterNamedAfterADeskFileIsNeverOpened) {
  // Settings changed behind the desk's back: the sales screen must not make
  // a product list of the users table.
  MakeUsersTable({{"Cassa", "", 0, "007"}});
  const std::string users_before = ReadFile(kUsersFile);
  desk.config.printer_name.Set("users.dat");
  keys.Type("{Enter}");
  // The refusal leaves SalesScreen as a failure, so the screen is called directly and its number
  // is caught here. Comparing the whole users file afterwards shows that the attempt neither
  // emptied it nor added to it.
  EXPECT_EQ(FailureNumber([&] { SalesScreen(desk); }), failure::kBadFileName);
  EXPECT_EQ(ReadFile(kUsersFile), users_before);
}

TEST_F(SalesTest, AnEmptyCatalogueSendsTheCashierBackAfterTheDay) {
  // The table is made again with no rows, so it exists but offers nothing to sell. The screen then
  // returns with no key typed, before it has created the day file or the counter.
  DeleteTableFile(kProductsFile);
  CreateProductsTable(testing::NoRetry());
  SellAndLeave("");
  EXPECT_FALSE(std::filesystem::exists(kDayFile));
  EXPECT_FALSE(std::filesystem::exists(kCounterFile));
}

// The slots carry number 7 and the counter says 7, so that receipt counts as closed and is not
// taken up again. The cancelled slot in the middle keeps its place: the new line goes after all
// three, at byte 135.
TEST_F(SalesTest, ADayWithThreeSlotsAndCounterSevenSellsReceiptEightFromSlotFour) {
  const std::string old = SlotBytes(7, "A10", "Birra media", 1500, 1, 1500) + CancelledSlot() +
                          SlotBytes(7, "C30", "Caffè", 1000, 1, 1000);
  WriteFile(kDayFile, old);
  WriteFile(kCounterFile, " 7 \r\n");
  Sell("A10{Enter}");
  EXPECT_EQ(Row(3).substr(0, 22), "Scontrino  8   Op. 007");
  EXPECT_EQ(DayBytes(), old + SlotBytes(8, "A10", "Birra media", 1500, 1, 1500));
  EXPECT_EQ(ReadFile(kCounterFile), " 7 \r\n");  // only closing rewrites it
  // The lines of the earlier receipts are not shown.
  EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  EXPECT_EQ(Row(8), kEmptyRow);
}

TEST_F(SalesTest, APartialLastSlotIsOverwrittenOrFollowedByTheRoundingRule) {
  struct Case {
    std::size_t length;
    std::size_t written_at;
  };
  // Lines of receipt 4, closed (a cut slot of a receipt in progress is the
  // business of the taking up, in sales_resume_test.cpp).
  std::string closed;
  for (int i = 0; i < 3; ++i) closed += SlotBytes(4, "C30", "Caffè", 1000, 1, 1000);
  // The length is divided by 45 and rounded to the nearest slot. 100 bytes are 2.2 slots, so the
  // cut one is overwritten at 90; 113 are 2.5 and a little more, which counts as three, so the new
  // line goes to 135 and the cut slot stays.
  for (const Case& c : {Case{90, 90}, Case{100, 90}, Case{113, 135}}) {
    SCOPED_TRACE(c.length);
    WriteFile(kDayFile, closed.substr(0, c.length));
    WriteFile(kCounterFile, " 4 \r\n");
    Sell("A10{Enter}");
    const std::string bytes = DayBytes();
    ASSERT_EQ(bytes.size(), c.written_at + 45);
    EXPECT_EQ(bytes.substr(c.written_at), SlotBytes(5, "A10", "Birra media", 1500, 1, 1500));
    // Only bytes that must survive are compared: the first 90 when the cut slot is overwritten,
    // all 113 when it is kept.
    EXPECT_EQ(bytes.substr(0, std::min(c.length, c.written_at)), closed.substr(0, std::min(c.length, c.written_at)));
  }
}

TEST_F(SalesTest, ALostOrEmptyCounterIsRebuiltFromTheHighestReceiptOfTheDay) {
  const std::string old = SlotBytes(3, "A10", "Birra media", 1500, 1, 1500) +
                          SlotBytes(4, "C30", "Caffè", 1000, 1, 1000) + CancelledSlot();
  // None of these texts gives a usable receipt number. Opening the screen looks for the highest
  // number among the lines, here 4 although the last slot is a cancelled one, and writes it back
  // at once. Each round must therefore spoil the counter again.
  for (const char* counter : {"", "   \r\n", "abc", "-2"}) {
    SCOPED_TRACE(counter);
    WriteFile(kDayFile, old);
    if (*counter != '\0' || std::string(counter).empty()) WriteFile(kCounterFile, counter);
    Sell("");
    EXPECT_EQ(Row(3).substr(0, 22), "Scontrino  5   Op. 007");
    EXPECT_EQ(ReadFile(kCounterFile), " 4 \r\n");
  }
  // A missing file is a case apart from an unreadable one. The day still holds the same lines,
  // since the rounds above sold nothing.
  std::filesystem::remove(kCounterFile);
  Sell("");
  EXPECT_EQ(Row(3).substr(0, 22), "Scontrino  5   Op. 007");
  EXPECT_EQ(ReadFile(kCounterFile), " 4 \r\n");
}

TEST_F(SalesTest, AQuantityThenACodeStoresTheLineAndTheQuantityFallsBackToOne) {
  Sell("3{Enter}{None}A10{Enter}");
  EXPECT_EQ(After(RowAt(0, 21), "Quantità: "), "3");
  EXPECT_EQ(DayBytes(), SlotBytes(1, "A10", "Birra media", 1500, 3, 4500));
  EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 3", "1,500", "4,500"));
  EXPECT_EQ(Row(21), Padded("Totale L.     4,500" + std::string(35, ' ') + "Quantità: 1    Pagina 1/1"));
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesTest, WhatOneOrTwoCharactersDoToThePendingQuantity) {
  struct Case {
    const char* typed;  // after a quantity of 5
    const char* quantity;
  };
  // Up to two characters are a quantity, three are a code. One character worth nothing sets 0, but
  // two worth nothing leave the 5 as it was. ".5" is not nothing, so it passes that test and only
  // then is rounded to 0. "9x" counts for its leading digit.
  const Case cases[] = {
      {"x", "0"},  {"0", "0"},  {".", "0"},  {"7", "7"},   {"12", "12"}, {" 4", "4"}, {"-3", "-3"},
      {"9x", "9"}, {"00", "5"}, {"ab", "5"}, {".5", "0"},  // halves to even
      {"1.5", "5"},  // three characters: a code, and not one of the catalogue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Sell(std::string("5{Enter}") + c.typed + "{Enter}");
    EXPECT_EQ(ShownQuantity(), c.quantity);
  }
  EXPECT_EQ(DayBytes(), "");
}

TEST_F(SalesTest, QuantityZeroSellsALineOfZero) {
  Sell("x{Enter}A10{Enter}");
  EXPECT_EQ(DayBytes(), SlotBytes(1, "A10", "Birra media", 1500, 0, 0));
  EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 0", "1,500", "0"));
}

TEST_F(SalesTest, AnUnknownCodeOrOneInAnotherCaseBeepsAndStoresNothing) {
  // 123 is a three-digit number other than 999: a code like any other.
  // "A1 " is two characters once trimmed, worth 0: the quantity stays.
  Sell("4{Enter}a10{Enter}123{Enter}A1 {Enter}");
  // The two beeps are for a10 and 123. Codes of the catalogue must match in case, and since no
  // line was stored the quantity of 4 is still waiting.
  EXPECT_EQ(Beeps(), 2);
  EXPECT_EQ(DayBytes(), "");
  EXPECT_EQ(ShownQuantity(), "4");
  EXPECT_EQ(Row(7), kEmptyRow);
}

TEST_F(SalesTest, AFreeLineKeepsTheCodeAsTypedAndItsPriceWhateverTheQuantity) {
  Sell("2{Enter}som{Enter}Offerta libera per la banda{Enter}1000{Enter}");
  // The quantity of 2 is stored but does not multiply: the amount stays 1000. The description is
  // cut to its first 25 characters.
  EXPECT_EQ(DayBytes(), SlotBytes(1, "som", "Offerta libera per la ban", 1000, 2, 1000));
  EXPECT_EQ(Row(7), TableRow("som", "Offerta libera per la ban", " 2", "1,000", "1,000"));
  EXPECT_EQ(ShownQuantity(), "1");
}

TEST_F(SalesTest, AFreeLinePriceThatIsNotWholeLireIsAskedAgain) {
  // The first price gives the beep seen at moment 0 and the next five give the rest, six in all.
  // 1000000000 is refused although it would fit 32 bits. "1 500" is taken as 1500 and ends the
  // prompt.
  Sell("SOM{Enter}Torta{Enter}1.500{Enter}{None}"
       "2,50{Enter}abc{Enter}3000000000{Enter}1000000000{Enter}-100000000{Enter}1 500{Enter}");
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_TRUE(PageShows(moments.at(0).page, " Inserire prezzo "));
  EXPECT_EQ(Beeps(), 6);
  EXPECT_EQ(DayBytes(), SlotBytes(1, "SOM", "Torta", 1500, 1, 1500));
}

TEST_F(SalesTest, EscInTheFreeLinePromptsStoresABlankLineOfZero) {
  // Esc empties the field it is pressed in and goes on; it does not give up the line. So "pane"
  // and "7" are both lost, and a line with no description and price 0 is stored all the same.
  Sell("Som{Enter}pane{Esc}7{Esc}");
  EXPECT_EQ(DayBytes(), SlotBytes(1, "Som", "", 0, 1, 0));
  EXPECT_EQ(Row(7), TableRow("Som", "", " 1", "0", "0"));
}

TEST_F(SalesTest, TheFourteenthLineStartsPageTwo) {
  std::string script;
  for (int i = 0; i < 13; ++i) script += "C30{Enter}";
  Sell(script + "{None}A10{Enter}");
  EXPECT_EQ(ShownPageAt(0), "1/1");
  EXPECT_EQ(RowAt(0, 19), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(ShownPage(), "2/2");
  EXPECT_EQ(Row(7), TableRow("A10", "Birra media", " 1", "1,500", "1,500"));
  for (int row = 8; row <= 19; ++row) EXPECT_EQ(Row(row), kEmptyRow) << row;
  // The total covers both pages: 13 x 1,000 + 1,500.
  EXPECT_EQ(Row(21).substr(0, 19), "Totale L.    14,500");
  EXPECT_EQ(DayBytes().size(), 14u * 45);
}

TEST_F(SalesTest, ClosingAReceiptAsksThePaymentShowsTheChangeCountsAndPrints) {
  // 2 x 1,500 + 1,000 makes 4,000, and 10,000 paid leaves 6,000. The moments are the payment
  // prompt, the change, the new empty receipt and its first line. The Enter after the change is
  // what prints.
  Sell("2{Enter}A10{Enter}C30{Enter}999{Enter}{None}10000{Enter}{None}{Enter}{None}B20{Enter}{None}"
       "999{Enter}{Enter}");
  EXPECT_EQ(RowAt(0, 21), Padded("         Totale     4,000"));
  EXPECT_EQ(RowAt(0, 22), Padded("         Pagato    ░░░░░░"));
  EXPECT_EQ(RowAt(1, 23), Padded("         Resto      6,000      (invio continua)"));
  EXPECT_EQ(moments.at(1).printed, "");  // not yet: the change is read first
  // The counter reads 1 both before and after receipt 1 is closed, so here it is the empty paper
  // that shows the receipt is still waiting.
  EXPECT_EQ(moments.at(1).counter, " 1 \r\n");
  EXPECT_NE(moments.at(2).printed.find("Scontr. N.  1\r\n"), std::string::npos);
  // The closed receipt's total stays in the middle of row 3.
  EXPECT_EQ(RowAt(2, 3), Padded("Scontrino  2   Op. 007" + std::string(16, ' ') + "4,000" +
                                std::string(19, ' ') + kDateLine));
  EXPECT_EQ(RowAt(2, 7), kEmptyRow);
  EXPECT_EQ(RowAt(2, 21), Padded("Totale L.         0" + std::string(35, ' ') + "Quantità: 1    Pagina 1/1"));
  EXPECT_EQ(RowAt(2, 23), Padded(""));
  // The next receipt starts after the closed one.
  EXPECT_EQ(moments.at(3).day, SlotBytes(1, "A10", "Birra media", 1500, 2, 3000) +
                                   SlotBytes(1, "C30", "Caffè", 1000, 1, 1000) +
                                   SlotBytes(2, "B20", "Panino con salamella", 5000, 1, 5000));
  EXPECT_EQ(RowAt(3, 7), TableRow("B20", "Panino con salamella", " 1", "5,000", "5,000"));
  EXPECT_EQ(ReadFile(kCounterFile), " 2 \r\n");
  EXPECT_EQ(Row(3).substr(22, 22), std::string(16, ' ') + "5,000 ");
}

TEST_F(SalesTest, APaymentLeftEmptyOrZeroShowsNoChangeAndWaitsForNothing) {
  // No Enter is typed after the payment, unlike a closing that shows change: an extra wait would
  // swallow the keys of the next sale.
  Sell("A10{Enter}999{Enter}{Enter}{None}A10{Enter}999{Enter}0{Enter}{None}A10{Enter}999{Enter}000{Enter}{None}");
  for (std::size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(RowAt(m, 23), Padded("")) << m;
    EXPECT_EQ(RowAt(m, 22).substr(0, 28), "Inserire codice o quantità ") << m;
  }
  EXPECT_EQ(ReadFile(kCounterFile), " 3 \r\n");
}

TEST_F(SalesTest, APaymentBelowTheTotalShowsANegativeChange) {
  Sell("B20{Enter}999{Enter}2000{Enter}");
  EXPECT_EQ(Row(23), Padded("         Resto     -3,000      (invio continua)"));
}

TEST_F(SalesTest, APaymentWrittenWithAPointIsRefusedAndAskedAgain) {
  Sell("B20{Enter}999{Enter}20.000{Enter}{None}20000{Enter}");
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_EQ(RowAt(0, 22), Padded("         Pagato    ░░░░░░"));
  EXPECT_EQ(RowAt(0, 23), Padded(""));
  EXPECT_EQ(Row(23), Padded("         Resto     15,000      (invio continua)"));
}

TEST_F(SalesTest, ClosingWithNoLinePrintsAnEmptyReceiptAndUsesUpANumber) {
  Sell("999{Enter}{Enter}{None}999{Enter}{Enter}");
  EXPECT_EQ(moments.at(0).counter, " 1 \r\n");
  EXPECT_EQ(RowAt(0, 3).substr(0, 22), "Scontrino  2   Op. 007");
  EXPECT_EQ(RowAt(0, 3), Padded("Scontrino  2   Op. 007" + std::string(20, ' ') + "0" +
                                std::string(19, ' ') + kDateLine));
  EXPECT_EQ(ReadFile(kCounterFile), " 2 \r\n");
  EXPECT_EQ(Row(3).substr(0, 22), "Scontrino  3   Op. 007");
  // A receipt with no lines leaves nothing in the day file; its number lives only in the counter
  // and on paper.
  EXPECT_EQ(DayBytes(), "");
}

TEST_F(SalesTest, ATotalThatNoLongerMatchesTheStoredLinesKeepsTheReceiptOpen) {
  // The empty key is the {None} of the script, so the file changes after both lines are stored and
  // before 999. The stored lines then add up to 2,400 against the 2,500 on the screen, and closing
  // stops before asking the payment.
  keys.on_key = [&](const std::string& k) {
    // Something else changes a stored line behind the screen's back.
    if (k.empty())
      WriteFile(kDayFile, SlotBytes(1, "A10", "Birra media", 1500, 1, 1400) +
                              SlotBytes(1, "C30", "Caffè", 1000, 1, 1000));
  };
  Sell("A10{Enter}C30{Enter}{None}999{Enter}x");
  // The last key read is the x that dismisses the message, so the message is looked for in the
  // frame shown when that key was awaited.
  EXPECT_TRUE(PageShows(FrameAtKey(keys, keys.reads.size() - 1), "Controllo del totale fallito, annullare lo scontrino"));
  EXPECT_EQ(Beeps(), 1);
  EXPECT_FALSE(PageShows(keys.shown(), "Controllo del totale"));
  EXPECT_EQ(Row(8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(ReadFile(kCounterFile), " 1 \r\n");
  EXPECT_EQ(Printed(), "");
  EXPECT_EQ(Row(22).substr(0, 28), "Inserire codice o quantità ");
}

TEST_F(SalesTest, AnAmountOrATotalPast32BitsIsRefusedAndNothingIsStored) {
  // 3 x 999,999,999 does not fit an amount.
  Sell("3{Enter}X99{Enter}{None}"
       // Two of them fit one receipt; a third would take its total past 32 bits.
       "2{Enter}X99{Enter}X99{Enter}{None}"
       // The free line's price that would do it is asked again.
       "SOM{Enter}resto{Enter}147483650{Enter}{None}147483649{Enter}{None}999{Enter}{Enter}");
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_EQ(moments.at(0).day, "");
  EXPECT_EQ(After(RowAt(0, 21), "Quantità: "), "3");
  EXPECT_EQ(moments.at(1).beeps, 2);
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "X99", "Oro", 999'999'999, 3, 0).substr(0, 0) +
                                   SlotBytes(1, "X99", "Oro", 999'999'999, 2, 1'999'999'998));
  // 147,483,649 is exactly what is left: 1,999,999,998 + 147,483,649 = 2,147,483,647, the largest
  // 32-bit total. One lira more gave the third beep.
  EXPECT_EQ(moments.at(2).beeps, 3);
  EXPECT_EQ(moments.at(3).day.size(), 90u);
  EXPECT_EQ(RowAt(3, 21).substr(0, 24), "Totale L. %2,147,483,647");
  // No amount is ever cut on the screen.
  EXPECT_EQ(ScreenCells(moments.at(3).page, 7, 41, 12), "%999,999,999");
  EXPECT_EQ(ScreenCells(moments.at(3).page, 7, 54, 17), "   %1,999,999,998");
  EXPECT_EQ(ScreenCells(moments.at(3).page, 7, 53, 1), "║");
  // Nor is the closed receipt's total, on row 3 or on paper.
  EXPECT_EQ(Row(3).substr(22, 27), std::string(10, ' ') + "2,147,483,647    ");
  EXPECT_NE(Printed().find("  Totale   \x0e" "2,147,483,647\r\n"), std::string::npos);
}

// Every price the catalogue can hold is sold. One too wide for the price
// column (12 cells) shows after the "%" marker with its digits whole and
// no separators, so the column's edge stays; the amount, the total and the
// receipt show it whole with its separators.
TEST_F(SalesTest, APriceTooWideForItsColumnIsSoldShownAfterTheMarkerAndPrintedWhole) {
  {
    // The block ends the life of this Table before the screen opens the catalogue for itself.
    Table table = OpenProductsTable(testing::NoRetry());
    for (const ProductRecord& p : {Product("G01", "Gran premio", 2'000'000'000), Product("Z01", "Massimo", 2'147'483'647),
                                   Product("N01", "Buono", -1'000'000'000)})
      table.Insert(ProductToRow(p));
  }
  // Receipt 1 is closed before Z01 is sold because the two prices together would pass 32 bits.
  Sell("G01{Enter}{None}999{Enter}{Enter}{None}Z01{Enter}N01{Enter}{None}");
  EXPECT_EQ(moments.at(0).beeps, 0);
  EXPECT_EQ(moments.at(0).day, SlotBytes(1, "G01", "Gran premio", 2'000'000'000, 1, 2'000'000'000));
  EXPECT_EQ(ScreenCells(moments.at(0).page, 7, 41, 12), "%2000000000 ");
  EXPECT_EQ(ScreenCells(moments.at(0).page, 7, 53, 1), "║");
  EXPECT_EQ(ScreenCells(moments.at(0).page, 7, 54, 17), "   %2,000,000,000");
  EXPECT_EQ(RowAt(0, 21).substr(0, 24), "Totale L. %2,000,000,000");
  // Closed and printed whole.
  EXPECT_NE(moments.at(1).printed.find("Gran premio          1 2,000,000,000\r\n"), std::string::npos)
      << moments.at(1).printed;
  EXPECT_NE(moments.at(1).printed.find("  Totale   \x0e" "2,000,000,000\r\n"), std::string::npos);
  EXPECT_NE(RowAt(1, 3).find("2,000,000,000"), std::string::npos) << RowAt(1, 3);
  // The widest and the lowest price.
  EXPECT_EQ(moments.at(2).beeps, 0);
  EXPECT_EQ(ScreenCells(moments.at(2).page, 7, 41, 13), "%2147483647 ║");
  // Thirteen cells are read to take in the column's edge. The marker, the minus and ten digits
  // fill all twelve cells of the column, the tightest case.
  EXPECT_EQ(ScreenCells(moments.at(2).page, 8, 41, 13), "%-1000000000║");
  EXPECT_EQ(ScreenCells(moments.at(2).page, 8, 54, 18), "   %-1,000,000,000");
  EXPECT_EQ(moments.at(2).day.substr(kSaleLineSize),
            SlotBytes(2, "Z01", "Massimo", 2'147'483'647, 1, 2'147'483'647) +
                SlotBytes(2, "N01", "Buono", -1'000'000'000, 1, -1'000'000'000));
}

TEST_F(SalesTest, EveryLineIsOnTheDiskBeforeTheNextKeyIsRead) {
  bool unsynced_at_a_key = false;
  keys.on_key = [&](const std::string&) {
    // A write that is still the last entry of the log when a key is read has had no sync after it.
    if (!files.log.empty() && files.log.back().rfind("write", 0) == 0) unsynced_at_a_key = true;
  };
  Sell("A10{Enter}2{Enter}C30{Enter}SOM{Enter}x{Enter}500{Enter}{Up}{Up}{F7}{Up}{F3}3{Enter}999{Enter}{Enter}");
  EXPECT_FALSE(unsynced_at_a_key);
  // Three lines, a deletion (one move, one cancelled line), a new quantity.
  EXPECT_EQ(files.syncs, 3 + 2 + 1);
}

}  // namespace
}  // namespace quilop::testing
