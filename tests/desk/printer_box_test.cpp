// The printer box through the real printer channel: a named pipe with no
// one reading it is a printer switched off.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/desk_fixture.h"
#include "desk/error_trap.h"
#include "platform/printer/printer.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::PageShows;

constexpr char kPrinterPipe[] = "LPT";

class PrinterBoxTest : public DeskTest {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(kPrinterPipe, 0600), 0); }
  void TearDown() override { SwitchOff(); }

  // A print queue starts reading the pipe: the printer is on.
  void SwitchOn() {
    if (reader_ < 0) reader_ = ::open(kPrinterPipe, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  // What reached the printer since it was switched on, then off it goes.
  void SwitchOff() {
    if (reader_ < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader_, buffer, sizeof buffer)) > 0) paper_.append(buffer, static_cast<std::size_t>(n));
    ::close(reader_);
    reader_ = -1;
  }
  // Switches the printer on when the cashier answers R (after the box).
  void OnWhenRetried() {
    keys.on_key = [this](const std::string& k) {
      if (k == "r" || k == "R") SwitchOn();
    };
  }

  int reader_ = -1;
  std::string paper_;
};

TEST_F(PrinterBoxTest, OpeningAndLineRetriedAfterThePrinterIsBackEachLineOnce) {
  con.SetColors(15, 0);
  con.ClearWindow();
  con.PutText("Vendita in corso");
  const Page screen = con.page(0);
  OnWhenRetried();
  keys.Type("{Esc}R");  // Esc is not an answer
  Printer printer(kPrinterPipe, trap, PrinterEnv::Real());
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "La stampante non è pronta"));
  EXPECT_EQ(keys.reads.size(), 2u);
  EXPECT_EQ(con.page(0), screen);

  printer.PrintLine("riga 1");
  SwitchOff();  // the queue stops half-way through the receipt
  keys.Type("xr");
  printer.PrintLine("riga 2");
  EXPECT_TRUE(PageShows(keys.reads.at(2).second, "Riprovare o Uscire? (R/U)"));
  printer.PrintLine("riga 3");
  printer.Close();
  SwitchOff();
  EXPECT_EQ(paper_, "riga 1\r\nriga 2\r\nriga 3\r\n");
  EXPECT_EQ(con.page(0), screen);
}

TEST_F(PrinterBoxTest, UWhileThePrinterIsOffEndsOnAClearedScreen) {
  con.SetColors(0, 7);
  con.ClearWindow();
  keys.Type("u");
  try {
    Printer printer(kPrinterPipe, trap, PrinterEnv::Real());
    FAIL() << "the printer opened with nobody reading";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, exit_code::kPrinterAbandoned);
    // The screen left behind travels with the end.
    ASSERT_TRUE(end.last_screen.has_value());
    con.Restore(*end.last_screen);
  }
  EXPECT_EQ(PageRows(con.page(0)), std::vector<std::string>(kRows, std::string(kColumns, ' ')));
  EXPECT_EQ(con.ScreenColor(1, 1), 0x0F);
}

}  // namespace
}  // namespace quilop
