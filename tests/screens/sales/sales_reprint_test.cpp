// A receipt closed and paid but never printed to the end (the desk killed
// while printing, U at the printer's box, a printer file on a full disk):
// the day remembers the last receipt printed to the end, offers to print the
// one left behind when it is opened again, and F5 prints the last closed
// receipt once more, marked as a copy.
#include <string>
#include <vector>

#include "records/day_files.h"
#include "records/desk_files.h"
#include "screens/sales/sales_fixture.h"
#include "support/fake_printers.h"

namespace quilop::testing {
namespace {

constexpr char kPrintedFile[] = "240695.STP";
constexpr char kOffer[] = "Lo scontrino N. 2 non è stato stampato: stamparlo ora? (S/N)";
constexpr char kCopyLine[] = "*** COPIA ***\r\n";

// Receipt 1 and receipt 2 closed, by operator 005; receipt 2 has a line
// deleted with F7 (the cancelled slot at its end) and was printed only
// when the file says so.
const std::string kClosed = SlotBytes(1, "C30", "Caffè", 1000, 1, 1000, "005") +
                            SlotBytes(2, "A10", "Birra media", 1500, 2, 3000, "005") +
                            SlotBytes(2, "som", "Offerta", 1000, 1, 1000, "005") + CancelledSlot("005");
std::string SecondReceipt() {
  std::string body = ReceiptBody(0, " 2", {"Birra media          2   3,000", "Offerta              1   1,000"}, "4,000");
  const std::string op = "Op. 007";
  body.replace(body.find(op), op.size(), "Op. 005");
  return body;
}

class SalesReprintTest : public SalesTest {
 protected:
  void ClosedDay(const char* printed) {
    WriteFile(kDayFile, kClosed);
    WriteFile(kCounterFile, " 2 \r\n");
    if (printed != nullptr) WriteFile(kPrintedFile, printed);
  }
};

TEST_F(SalesReprintTest, EachReceiptPrintedToTheEndIsWrittenDownBesideTheDay) {
  Sell("{None}A10{Enter}999{Enter}{Enter}{None}");
  EXPECT_EQ(moments.at(0).beeps, 0);
  EXPECT_EQ(ReadFile(kPrintedFile), " 1 \r\n");  // receipt 1 printed
  EXPECT_TRUE(IsDeskFileName(kPrintedFile));     // no printer may be named after it
}

TEST_F(SalesReprintTest, ANewDayStartsWithNoReceiptPrinted) {
  Sell("{None}");
  EXPECT_EQ(ReadFile(kPrintedFile), " 0 \r\n");
  EXPECT_FALSE(PageShows(moments.at(0).page, "non è stato stampato"));
}

// The real road: the printer refuses the receipt and the cashier answers U.
TEST_F(SalesReprintTest, AReceiptLeftUnprintedByUIsOfferedWhenTheDayIsOpenedAgain) {
  FakeLp lp;
  lp.Refuse(true);
  desk.config.printer_name.Set("lp:scontrini");
  keys.Type("{Enter}A10{Enter}999{Enter}{Enter}");
  EXPECT_THROW(SalesScreen(desk, files), ProgramEnd);  // U at the printer box
  EXPECT_EQ(fake_trap.numbers, std::vector<int>{failure::kDeviceFault});
  EXPECT_EQ(ReadFile(kCounterFile), " 1 \r\n");  // closed and counted
  EXPECT_EQ(ReadFile(kPrintedFile), " 0 \r\n");  // but not printed
  EXPECT_TRUE(lp.Jobs().empty());

  lp.Refuse(false);
  Sell("{None}S{None}");
  const Page& offer = moments.at(0).page;
  EXPECT_TRUE(PageShows(offer, "Lo scontrino N. 1 non è stato stampato: stamparlo ora? (S/N)"));
  EXPECT_TRUE(PageShows(offer, "Stampa Scontrini"));  // over the sales screen
  ASSERT_EQ(lp.Jobs().size(), 1u);
  EXPECT_EQ(lp.Jobs()[0], ReceiptBody(0, " 1", {"Birra media          1   1,500"}, "1,500"));  // no copy mark
  EXPECT_EQ(ReadFile(kPrintedFile), " 1 \r\n");
  EXPECT_FALSE(PageShows(moments.at(1).page, "non è stato stampato"));
  EXPECT_EQ(Row(22).substr(0, 28), "Inserire codice o quantità ");
}

TEST_F(SalesReprintTest, NLeavesItUnprintedAndF5PrintsItThenCopiesMarkedAsSuch) {
  ClosedDay(" 1 \r\n");
  Sell("{None}N{None}{F5}{None}B20{Enter}{F5}{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, kOffer));
  EXPECT_EQ(moments.at(1).printed, "");
  EXPECT_EQ(moments.at(1).beeps, 0);
  EXPECT_EQ(ReadFile(kPrintedFile).size(), 5u);
  // F5: receipt 2 had never been printed, so this is the receipt itself.
  EXPECT_EQ(moments.at(2).printed, SecondReceipt());
  // F5 once more, with a receipt in progress: a copy, and the receipt in
  // progress as it was.
  EXPECT_EQ(Printed(), SecondReceipt() + kCopyLine + SecondReceipt());
  EXPECT_EQ(ReadFile(kPrintedFile), " 2 \r\n");
  EXPECT_EQ(Row(7), TableRow("B20", "Panino con salamella", " 1", "5,000", "5,000"));
  EXPECT_EQ(DayBytes(), kClosed + SlotBytes(3, "B20", "Panino con salamella", 5000, 1, 5000));
  EXPECT_EQ(ReadFile(kCounterFile), " 2 \r\n");
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesReprintTest, APrintedReceiptIsNotOfferedAndF5PrintsACopyWithTheFormsHeader) {
  ClosedDay(" 2 \r\n");
  WriteFile(kTicketFormFile, TicketFormFile(3, {"SAGRA"}, {"Grazie"}));
  Sell("{None}{F5}{None}");
  EXPECT_FALSE(PageShows(moments.at(0).page, "non è stato stampato"));
  std::string body = SecondReceipt();
  std::string indented;
  for (std::size_t from = 0; from < body.size();) {
    const std::size_t end = body.find("\r\n", from) + 2;
    const std::string line = body.substr(from, end - from);
    indented += (line == "\x14\r\n" ? "" : "  ") + line;
    from = end;
  }
  EXPECT_EQ(Printed(), "  SAGRA\r\n  *** COPIA ***\r\n" + indented + "  Grazie\r\n");
}

TEST_F(SalesReprintTest, ADayOfAnEarlierVersionCountsAsPrintedAndANewDayHasNothingToPrint) {
  ClosedDay(nullptr);  // no record of printing: written then, nothing asked
  Sell("{None}");
  EXPECT_FALSE(PageShows(moments.at(0).page, "non è stato stampato"));
  EXPECT_EQ(ReadFile(kPrintedFile), " 2 \r\n");
}

TEST_F(SalesReprintTest, F5WithNoReceiptClosedBeeps) {
  Sell("{F5}{None}");
  EXPECT_EQ(moments.at(0).beeps, 1);
  EXPECT_EQ(Printed(), "");
}

}  // namespace
}  // namespace quilop::testing
