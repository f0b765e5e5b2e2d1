#include "desk/error_trap.h"

#include <new>
#include <stdexcept>

#include "support/desk_fixture.h"
#include "platform/failure.h"
#include "platform/terminal/scripted_front_end.h"
#include "toolkit/windows/saved_screen.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::Padded;
using testing::PageShows;

class ErrorTrapTest : public DeskTest {
 protected:
  // A screen in the middle of its work: a receipt being printed, and page 1
  // holding what a pop-up saved.
  void PaintScreen() {
    con.SetColors(15, 1);
    con.ClearWindow();
    con.MoveCursor(2, 1);
    con.PutText("Scontrino N. 12");
    con.CopyPage(0, 1);
    con.MoveCursor(3, 1);
    con.PutText("Totale 3,000");
    before_ = con.page(0);
    saved_ = con.page(1);
  }
  Page before_;
  Page saved_;
};

// The printer of a test: off until switched on, each line written whole.
struct FakePrinter {
  bool on = false;
  std::vector<std::string> paper;
  void PrintLine(DeviceTrap& trap, const std::string& line) {
    Retry(trap, Device::kPrinter).Unit([&] {
      if (!on) throw Failure(failure::kDeviceTimeout);
      paper.push_back(line);
    });
  }
};

TEST_F(ErrorTrapTest, PrinterBoxInTheCurrentColoursIgnoresOtherKeysAndRestoresOnR) {
  PaintScreen();
  keys.Type("x{Down}{Esc}r");
  trap.DeviceNotReady(failure::kDeviceFault, Device::kPrinter);
  ASSERT_EQ(keys.reads.size(), 4u);  // x, Down and Esc were ignored
  const Page& box = keys.reads[0].second;
  EXPECT_TRUE(PageShows(box, "La stampante non è pronta"));
  EXPECT_TRUE(PageShows(box, "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(box.at(12, 40).attr, 0x1F);  // the colours the screen was using
  EXPECT_EQ(con.page(0), before_);
  EXPECT_EQ(con.page(1), saved_);  // a pop-up's saved screen survives the box
}

// The box names what is not ready: a cashier told about the printer
// checks the printer while the disk is failing.
TEST_F(ErrorTrapTest, TheBoxNamesTheDeviceThatIsNotReady) {
  struct Case {
    Device device;
    const char* shown;
    const char* not_shown;
  };
  for (const Case& c : {Case{Device::kPrinter, "La stampante non è pronta", "disco"},
                        Case{Device::kDisk, "Il disco non è pronto", "stampante"}}) {
    SCOPED_TRACE(c.shown);
    PaintScreen();
    keys.reads.clear();
    keys.Type("r");
    trap.DeviceNotReady(failure::kDeviceIo, c.device);
    ASSERT_EQ(keys.reads.size(), 1u);
    const Page& box = keys.reads[0].second;
    EXPECT_TRUE(PageShows(box, c.shown));
    EXPECT_FALSE(PageShows(box, c.not_shown));
    EXPECT_TRUE(PageShows(box, "Riprovare o Uscire? (R/U)"));
    EXPECT_EQ(con.page(0), before_);
  }
  // In code page 437, as the screen holds it: è is byte 138.
  keys.reads.clear();
  keys.Type("r");
  trap.DeviceNotReady(failure::kDiskNotReady, Device::kDisk);
  std::string row;
  for (int column = 1; column <= kColumns; ++column) row += static_cast<char>(keys.reads[0].second.at(11, column).ch);
  EXPECT_NE(row.find("Il disco non \x8a pronto"), std::string::npos) << row;
}

TEST_F(ErrorTrapTest, RetryGoesOnWithTheSameLineAndPrintsEachLineOnce) {
  PaintScreen();
  FakePrinter printer;
  printer.on = true;
  printer.PrintLine(trap, "riga 1");
  printer.on = false;
  // The cashier sees the box, ignores it once, switches the printer on and
  // answers r.
  keys.Type("?r");
  keys.on_key = [&](const std::string& k) {
    if (k == "r") printer.on = true;
  };
  printer.PrintLine(trap, "riga 2");
  printer.PrintLine(trap, "riga 3");
  EXPECT_EQ(printer.paper, (std::vector<std::string>{"riga 1", "riga 2", "riga 3"}));
  EXPECT_TRUE(PageShows(keys.reads[0].second, "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(con.page(0), before_);
}

TEST_F(ErrorTrapTest, EveryAnswerAsOftenAsTheDeviceFails) {
  PaintScreen();
  FakePrinter printer;
  keys.Type("RRR");
  int answers = 0;
  keys.on_key = [&](const std::string&) {
    if (++answers == 3) printer.on = true;
  };
  printer.PrintLine(trap, "riga");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(printer.paper.size(), 1u);
}

TEST_F(ErrorTrapTest, UEndsTheProgramOnAClearedWhiteOnBlackScreen) {
  for (const char* answer : {"u", "U"}) {
    SCOPED_TRACE(answer);
    PaintScreen();
    keys.Type(answer);
    try {
      trap.DeviceNotReady(failure::kDeviceIo, Device::kPrinter);
      FAIL() << "the trap returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, exit_code::kPrinterAbandoned);
      // The screen left behind travels with the end.
      ASSERT_TRUE(end.last_screen.has_value());
      con.Restore(*end.last_screen);
    }
    EXPECT_EQ(PageRows(con.page(0)), std::vector<std::string>(kRows, std::string(kColumns, ' ')));
    EXPECT_EQ(con.ScreenColor(12, 40), 0x0F);
  }
}

TEST_F(ErrorTrapTest, UnexpectedFailureShowsItsNumberAtTheTopOfThePrintWindow) {
  struct Case {
    int top;
    int number;
    const char* line;
  };
  for (const Case& c : {Case{1, 53, "Errore non controllato N. 53"},
                        Case{3, 82, "Errore non controllato N. 82"},
                        Case{1, 5, "Errore non controllato N. 5"}}) {
    SCOPED_TRACE(c.line);
    PaintScreen();
    con.SetPrintWindow(c.top, 25);
    try {
      trap.Unexpected(c.number);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, exit_code::kFailure);
    }
    EXPECT_EQ(Row(c.top), Padded(c.line));
    EXPECT_EQ(con.ScreenColor(c.top, 1), 0x0F);
    EXPECT_EQ(con.CursorRow(), c.top + 1);
    EXPECT_EQ(con.CursorColumn(), 1);
    con.ResetPrintWindow();
  }
}

// Every way out of a run ends through the trap, each with its number; a
// screen saved under a box is back before the error line is written.
TEST_F(ErrorTrapTest, EveryEndOfARunGoesThroughTheTrap) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int exit_code;
    int failure;
    std::string file;
    std::string detail;
  };
  const Case cases[] = {
      {"failure", [] { throw Failure(failure::kFileNotFound, "QUILOP.MNU: gone", "QUILOP.MNU"); },
       exit_code::kFailure, 53, "QUILOP.MNU", "QUILOP.MNU: gone"},
      {"memory", [] { throw std::bad_alloc(); }, exit_code::kFailure, failure::kOutOfMemory, "", ""},
      {"library fault", [] { (void)std::string("abc").at(7); }, exit_code::kFailure,
       failure::kInternalError, "", "basic_string::at"},
      {"not even an exception class", [] { throw 42; }, exit_code::kFailure, failure::kInternalError,
       "", "an exception of an unknown kind"},
      {"regular end", [] { throw ProgramEnd{exit_code::kAccessRefused}; }, exit_code::kAccessRefused,
       0, "", ""},
      {"nothing wrong", [] {}, exit_code::kNormal, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintScreen();
    const RunEnd end = RunTrapped(con, trap, [&] {
      SavedScreen box(con);
      con.MoveCursor(12, 30);
      con.PutText("a box over the screen");
      c.fail();
    });
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_EQ(end.failure, c.failure);
    EXPECT_EQ(end.file, c.file);
    EXPECT_EQ(end.detail.substr(0, c.detail.size()), c.detail);
    if (c.failure != 0) {
      EXPECT_EQ(Row(1), Padded("Errore non controllato N. " + std::to_string(c.failure)));
      EXPECT_EQ(con.ScreenColor(1, 1), 0x0F);
      EXPECT_FALSE(PageShows(con.page(0), "a box over the screen"));
    }
  }
}

// With the keyboard gone nobody could read the screen: the end is left to
// whoever started the run.
TEST_F(ErrorTrapTest, KeysRunningOutPassTheTrap) {
  EXPECT_THROW(RunTrapped(con, trap, [] { throw ScriptExhausted(); }), ScriptExhausted);
}

}  // namespace
}  // namespace quilop
