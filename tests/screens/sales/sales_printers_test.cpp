// Receipts on the kinds of printer a festival has: each receipt is one
// printout (cut off with ,cut, one CUPS job, all of it taken by a network
// printer), and a printer out of paper is noticed before a receipt starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/printer/printer.h"
#include "screens/sales/sales_fixture.h"
#include "support/fake_printers.h"

namespace quilop::testing {
namespace {

// Two receipts of one visit to the sales screen, and what is printed for
// each (margin 1, no header, no footer).
constexpr char kTwoReceipts[] = "A10{Enter}999{Enter}{Enter}{None}B20{Enter}999{Enter}{Enter}{None}";

std::string Receipt(const std::string& number, const std::string& line, const std::string& total) {
  const std::string rule(30, '-');
  return "Op. 007  Scontr. N. " + number + "\r\nSabato 24-06-1995   18:30\r\n" + rule +
         "\r\nDescrizione         Qt  Prezzo\r\n" + rule + "\r\n" + line + "\r\n" + rule +
         "\r\n  Totale   \x0e" + total + "\r\n\x14\r\n";
}
const std::string kFirst = Receipt(" 1", "Birra media          1   1,500", "1,500");
const std::string kSecond = Receipt(" 2", "Panino con salamell  1   5,000", "5,000");
const std::string kCut(kPaperCutBytes);

class SalesPrintersTest : public SalesTest {};

TEST_F(SalesPrintersTest, CutComesAfterEachReceiptAsItIsPrinted) {
  desk.config.printer_name.Set(std::string(kPrinterFile) + ",cut");
  Sell(kTwoReceipts);
  EXPECT_EQ(moments.at(0).printed, kFirst + kCut);  // cut off before the next sale starts
  EXPECT_EQ(Printed(), kFirst + kCut + kSecond + kCut);
}

TEST_F(SalesPrintersTest, OnAnEscPosPrinterEachReceiptStartsWithTheResetAndItsTotalIsWideTheEscPosWay) {
  desk.config.printer_name.Set(std::string(kPrinterFile) + ",escpos,cut");
  Sell(kTwoReceipts);
  // Every byte as without the option, but the reset first and ESC ! 32 and
  // ESC ! 0 where SO and DC4 stand.
  const std::string start("\x1b@\x1bt\x00", 5);
  const std::string wide("\x1b!\x20", 3);
  const std::string narrow("\x1b!\x00", 3);
  auto escpos = [&](std::string receipt) {
    receipt.replace(receipt.find('\x0e'), 1, wide);
    receipt.replace(receipt.find("\x14\r\n"), 1, narrow);
    return start + receipt + kCut;
  };
  const std::string rule(30, '-');
  EXPECT_EQ(escpos(kFirst), start + "Op. 007  Scontr. N.  1\r\nSabato 24-06-1995   18:30\r\n" + rule +
                                "\r\nDescrizione         Qt  Prezzo\r\n" + rule +
                                "\r\nBirra media          1   1,500\r\n" + rule + "\r\n  Totale   " + wide +
                                "1,500\r\n" + narrow + "\r\n" + kCut);
  EXPECT_EQ(Printed(), escpos(kFirst) + escpos(kSecond));
}

TEST_F(SalesPrintersTest, OnANetworkEscPosPrinterOutOfPaperTheBoxComesBeforeTheReceiptStarts) {
  EscPosNetworkPrinter net;
  desk.config.printer_name.Set(net.Name(",escpos"));
  desk_trap.Use(trap);
  const std::string ask("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
  std::vector<std::string> received_at;
  at_moment = [&](std::size_t m) {
    received_at.push_back(net.Received());
    if (m == 0) net.Set(EscPosStatus::PaperOut());
    if (m == 1) net.Set(EscPosStatus::Ready());  // a new roll, then R
  };
  Sell("A10{Enter}999{Enter}{Enter}{None}B20{Enter}999{Enter}{Enter}{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(1).page, "La stampante non è pronta"));
  const std::string start("\x1b@\x1bt\x00", 5);
  auto escpos = [&](std::string receipt) {
    receipt.replace(receipt.find('\x0e'), 1, "\x1b!\x20");
    receipt.replace(receipt.find("\x14\r\n"), 1, std::string("\x1b!\x00", 3));
    return ask + start + receipt + ask;
  };
  ASSERT_EQ(received_at.size(), 3u);
  EXPECT_EQ(received_at[0], escpos(kFirst));
  EXPECT_EQ(received_at[1], escpos(kFirst) + ask);  // asked, and not a byte of the second receipt
  EXPECT_EQ(received_at[2], escpos(kFirst) + ask + escpos(kSecond));
}

TEST_F(SalesPrintersTest, EachReceiptIsOneJobOfTheCupsQueueHandedOverAtOnce) {
  FakeLp lp;
  desk.config.printer_name.Set("lp:scontrini");
  std::vector<std::size_t> jobs_at;
  at_moment = [&](std::size_t) { jobs_at.push_back(lp.Jobs().size()); };
  SellAndLeave(std::string(kTwoReceipts) + "{End}");  // and no job more when the screen closes
  EXPECT_EQ(jobs_at, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(lp.Jobs(), (std::vector<std::string>{kFirst, kSecond}));
}

TEST_F(SalesPrintersTest, NetworkPrinterSwitchedOffBetweenReceiptsShowsTheBoxAndPrintsTheNextOnce) {
  FakeNetworkPrinter net;
  desk.config.printer_name.Set(net.Name(",cut"));
  desk_trap.Use(trap);  // the box as the cashier sees it
  // Moment 0: the first receipt is out, the printer goes off. Moment 1:
  // the box is up for the second one; the printer is switched on, then R.
  at_moment = [&](std::size_t m) {
    if (m == 0) net.SwitchOff();
    if (m == 1) net.SwitchOn();
  };
  Sell("A10{Enter}999{Enter}{Enter}{None}B20{Enter}999{Enter}{Enter}{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(1).page, "La stampante non è pronta"));
  EXPECT_FALSE(PageShows(moments.at(2).page, "La stampante"));
  net.Collect();
  EXPECT_EQ(net.connections, (std::vector<std::string>{kFirst + kCut, kSecond + kCut}));
}

TEST_F(SalesPrintersTest, PrinterOutOfPaperShowsTheBoxBeforeTheReceiptStarts) {
  // The pipe stands in for /dev/usb/lp0, the fake for its status lines.
  ASSERT_EQ(::mkfifo("USBLP", 0600), 0);
  const int reader = ::open("USBLP", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string paper;
  auto take = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) paper.append(buffer, static_cast<std::size_t>(n));
    return paper;
  };
  FakePrinterStatus status;
  desk.printer_env = &status;
  desk.config.printer_name.Set("USBLP");
  desk_trap.Use(trap);
  std::vector<std::string> printed_at;
  at_moment = [&](std::size_t m) {
    printed_at.push_back(take());
    if (m == 0) status.status = lp_status::kSelected | lp_status::kNoError | lp_status::kPaperOut;
    if (m == 1) status.status = FakePrinterStatus::kReady;  // a new roll, then R
  };
  Sell("A10{Enter}999{Enter}{Enter}{None}B20{Enter}999{Enter}{Enter}{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(1).page, "La stampante non è pronta"));
  EXPECT_EQ(printed_at, (std::vector<std::string>{kFirst, kFirst, kFirst + kSecond}));
  ::close(reader);
}

}  // namespace
}  // namespace quilop::testing
