// The printed receipt, byte for byte, and the printer that is not ready
// half-way through one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

TEST_F(SalesTest, MarginFiveOneHeaderNoFooterIndentsEveryLineButTheLastByFour) {
  WriteFile(kTicketFormFile, TicketFormFile(5, {"SAGRA"}, {}));
  Sell("2{Enter}B20{Enter}999{Enter}{Enter}");
  EXPECT_EQ(Printed(), "    SAGRA\r\n" + ReceiptBody(4, " 1", {"Panino con salamell  2  10,000"}, "10,000"));
}

TEST_F(SalesTest, MarginZeroOrOnePrintsWithoutIndentation) {
  // Each opening of the screen replaces the printer file and sells the
  // next receipt of the day.
  struct Case {
    int margin;
    const char* receipt;
  };
  for (const Case& c : {Case{0, " 1"}, Case{1, " 2"}, Case{-3, " 3"}}) {
    SCOPED_TRACE(c.margin);
    WriteFile(kTicketFormFile, TicketFormFile(c.margin, {"testa"}, {"piede", ""}));
    Sell("A10{Enter}999{Enter}{Enter}");
    EXPECT_EQ(Printed(), "testa\r\n" + ReceiptBody(0, c.receipt, {"Birra media          1   1,500"}, "1,500") +
                             "piede\r\n\r\n");
  }
}

TEST_F(SalesTest, ReceiptTwelveByOperator007) {
  WriteFile(kDayFile, SlotBytes(11, "A10", "Birra media", 1500, 1, 1500));
  WriteFile(kCounterFile, " 11 \r\n");
  Sell("2{Enter}A10{Enter}999{Enter}{Enter}");
  EXPECT_EQ(Printed(), ReceiptBody(0, " 12", {"Birra media          2   3,000"}, "3,000"));
}

TEST_F(SalesTest, AReceiptWithNoLinePrintsItsFrameAndATotalOfZero) {
  WriteFile(kTicketFormFile, TicketFormFile(3, {"== Festa =="}, {"Grazie!"}));
  Sell("999{Enter}{Enter}");
  EXPECT_EQ(Printed(), "  == Festa ==\r\n" + ReceiptBody(2, " 1", {}, "0") + "  Grazie!\r\n");
}

TEST_F(SalesTest, AHeaderLongerThanTheBodyIsPrintedWhole) {
  const std::string header = "Pro Loco di San Giovanni, via Roma 12 ab";  // 40 characters
  WriteFile(kTicketFormFile, TicketFormFile(2, {header, "  rientrata  "}, {}));
  Sell("999{Enter}{Enter}");
  EXPECT_EQ(Printed(), " " + header + "\r\n" + "   rientrata  \r\n" + ReceiptBody(1, " 1", {}, "0"));
}

TEST_F(SalesTest, AmountsAndQuantitiesTooWideForTheirColumnsArePrintedWhole) {
  // Neither 999,999,999 nor a quantity of -50 is cut to another number: the
  // line grows to the right.
  Sell("X99{Enter}SOM{Enter}x{Enter}5{Enter}{Up}{F3}-50{Enter}999{Enter}{Enter}");
  EXPECT_EQ(Printed(), ReceiptBody(0, " 1",
                            {"Oro                  1 999,999,999", "x                   -50    -250"},
                            "999,999,749"));
}

}  // namespace
}  // namespace quilop::testing
