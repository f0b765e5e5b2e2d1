// The day's files failing in the middle of a receipt: a disk that reports
// an error (EIO) gets the retry box, a full one a box of its own; after R
// nothing is lost and nothing is stored twice. And a printer switched off
// while a receipt prints.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

class SalesFailureTest : public SalesTest {
 protected:
  SalesFailureTest() { desk_trap.Use(trap); }  // the real boxes

  // From moment n on, the next `count` writes fail with err.
  void FailWritesAt(std::size_t n, int err, int count = 1) {
    at_moment = [this, n, err, count](std::size_t m) {
      if (m != n) return;
      files.fail_writes_with = err;
      files.failing_writes = count;
    };
  }
};

const std::string kA10 = SlotBytes(1, "A10", "Birra media", 1500, 1, 1500);
const std::string kC30 = SlotBytes(1, "C30", "Caffè", 1000, 1, 1000);
const std::string kB20 = SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000);

TEST_F(SalesFailureTest, ADiskErrorOnALineShowsTheRetryBoxAndRStoresTheLineOnce) {
  FailWritesAt(0, EIO);
  Sell("A10{Enter}{None}C30{Enter}x{None}R{None}B20{Enter}999{Enter}{Enter}");
  // The box, over a screen that does not show the line yet.
  EXPECT_TRUE(PageShows(moments.at(1).page, "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(moments.at(1).day, kA10);
  EXPECT_FALSE(PageShows(moments.at(1).page, "Caffè"));
  EXPECT_EQ(moments.at(2).day, kA10 + kC30);
  EXPECT_TRUE(PageShows(moments.at(2).page, "║ C30  ║Caffè"));
  EXPECT_FALSE(PageShows(moments.at(2).page, "Riprovare"));
  EXPECT_EQ(DayBytes(), kA10 + kC30 + kB20);
  EXPECT_NE(Printed().find("  Totale   \x0e" "7,500\r\n"), std::string::npos);
}

// A disk that fails names the disk: the printer is fine and nobody should
// go and look at it.
TEST_F(SalesFailureTest, ADiskErrorNamesTheDiskNotThePrinter) {
  FailWritesAt(0, EIO);
  Sell("A10{Enter}{None}C30{Enter}x{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(1).page, "Il disco non è pronto"));
  EXPECT_FALSE(PageShows(moments.at(1).page, "stampante"));
  EXPECT_EQ(moments.at(2).day, kA10 + kC30);
}

TEST_F(SalesFailureTest, AFailedSyncIsRetriedWithItsWrite) {
  at_moment = [this](std::size_t m) {
    if (m != 0) return;
    files.fail_syncs_with = EIO;
    files.failing_syncs = 1;
  };
  Sell("A10{Enter}{None}C30{Enter}r{None}");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, keys.reads.size() - 2), "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(moments.at(1).day, kA10 + kC30);
  // The line was written again before its sync was: on the disk for sure.
  EXPECT_EQ(files.log.back(), "sync");
}

TEST_F(SalesFailureTest, AFullDiskSaysSoAndRStoresTheLineOnceSpaceIsBack) {
  FailWritesAt(0, ENOSPC, 2);
  Sell("A10{Enter}{None}C30{Enter}{None}r{None}R{None}");
  for (std::size_t m : {1, 2}) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(PageShows(moments.at(m).page, "Disco pieno: la vendita non è registrata"));
    EXPECT_TRUE(PageShows(moments.at(m).page, "Riprovare o Uscire? (R/U)"));
    EXPECT_EQ(moments.at(m).day, kA10);
  }
  EXPECT_EQ(moments.at(3).day, kA10 + kC30);
  EXPECT_FALSE(PageShows(moments.at(3).page, "Disco pieno"));
  EXPECT_EQ(PageRow(moments.at(3).page, 8), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(PageRow(moments.at(3).page, 21).substr(0, 19), "Totale L.     2,500");
}

TEST_F(SalesFailureTest, UOnAFullDiskEndsTheProgramWithTheNumberAndTheLineNotShown) {
  FailWritesAt(0, ENOSPC, -1);
  keys.Type("{Enter}A10{Enter}{None}C30{Enter}u");
  EXPECT_EQ(FailureNumber([this] { SalesScreen(desk, files); }), failure::kDiskFull);
  EXPECT_EQ(DayBytes(), kA10);
  // Unwinding put back the screen under the box: no line of Caffè on it.
  EXPECT_FALSE(PageShows(con.page(0), "Caffè"));
}

TEST_F(SalesFailureTest, ADiskErrorHalfWayThroughADeletionFinishesItAfterR) {
  // Deleting the first of three lines makes three writes: two moves and the
  // cancelled line. The second one fails.
  at_moment = [this](std::size_t m) {
    if (m != 0) return;
    files.before_write = [this, count = 0](std::uint64_t) mutable {
      if (++count == 2) {
        files.fail_writes_with = EIO;
        files.failing_writes = 1;
      }
    };
  };
  Sell("A10{Enter}C30{Enter}B20{Enter}{None}{Up}{Up}{Up}{F7}R{None}");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, keys.reads.size() - 2), "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(moments.at(1).day, kC30 + kB20 + CancelledSlot());
  EXPECT_EQ(PageRow(moments.at(1).page, 7), TableRow("C30", "Caffè", " 1", "1,000", "1,000"));
  EXPECT_EQ(PageRow(moments.at(1).page, 8), TableRow("B20", "Panino con salamella", " 1", "5,000", "5,000"));
}

TEST_F(SalesFailureTest, AFullDiskWhenTheCounterIsRewrittenHoldsTheReceiptUntilR) {
  at_moment = [this](std::size_t m) {
    if (m != 0) return;
    files.fail_replaces_with = ENOSPC;
    files.failing_replaces = 1;
  };
  Sell("A10{Enter}999{Enter}{None}{Enter}x{None}R{None}");
  // The payment is taken; the counter cannot be written: not printed yet.
  EXPECT_TRUE(PageShows(moments.at(1).page, "Disco pieno: la vendita non è registrata"));
  EXPECT_EQ(moments.at(1).counter, " 1 \r\n");
  EXPECT_EQ(moments.at(1).printed, "");
  // After R: counted, printed once, the next receipt open.
  EXPECT_EQ(moments.at(2).counter, " 1 \r\n");
  EXPECT_EQ(PageRow(moments.at(2).page, 3).substr(0, 22), "Scontrino  2   Op. 007");
  const std::string printed = moments.at(2).printed;
  EXPECT_EQ(printed.find("Scontr. N.  1"), printed.rfind("Scontr. N.  1"));
  EXPECT_NE(printed.find("  Totale   \x0e" "1,500\r\n"), std::string::npos);
  EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "replace 240695.NUM"), 2);  // opening, closing
}

// A named pipe with nobody reading it is a printer switched off.
class SalesPrinterTest : public SalesFailureTest {
 protected:
  SalesPrinterTest() {
    EXPECT_EQ(::mkfifo("LPT", 0600), 0);
    desk.config.printer_name.Set("LPT");
  }
  ~SalesPrinterTest() override { SwitchOff(); }
  void SwitchOn() {
    if (reader_ < 0) reader_ = ::open("LPT", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  void SwitchOff() {
    if (reader_ < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader_, buffer, sizeof buffer)) > 0) paper_.append(buffer, static_cast<std::size_t>(n));
    ::close(reader_);
    reader_ = -1;
  }
  int reader_ = -1;
  std::string paper_;
};

TEST_F(SalesPrinterTest, APrinterOffAtTheOpeningOrWhileTheReceiptPrintsPrintsEveryLineOnce) {
  // Moments 0 and 2 come while the box is up: the printer is switched on,
  // then R. Moment 1 comes just before the receipt prints: off it goes.
  at_moment = [this](std::size_t m) {
    if (m % 2 == 0)
      SwitchOn();
    else
      SwitchOff();
  };
  Sell("{None}R2{Enter}A10{Enter}999{Enter}{None}{Enter}x{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "La stampante non è pronta"));
  EXPECT_TRUE(PageShows(moments.at(2).page, "La stampante non è pronta"));
  EXPECT_EQ(PageRow(moments.at(2).page, 22).substr(0, 15), "         Pagato");
  EXPECT_FALSE(PageShows(moments.at(3).page, "La stampante"));
  EXPECT_EQ(paper_, "Op. 007  Scontr. N.  1\r\nSabato 24-06-1995   18:30\r\n" + std::string(30, '-') +
                        "\r\nDescrizione         Qt  Prezzo\r\n" + std::string(30, '-') +
                        "\r\nBirra media          2   3,000\r\n" + std::string(30, '-') +
                        "\r\n  Totale   \x0e" "3,000\r\n\x14\r\n");
}

}  // namespace
}  // namespace quilop::testing
