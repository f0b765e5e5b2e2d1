/*
 * Drives a Console through its public calls and checks the 25 by 80 text page, the cursor and the
 * key waits that result. Most tests share a fixture whose con takes the calls, whose screen reads
 * the rows back and whose keys supplies typed input. The wait tests build their own Console over a
 * small front end that records what it was asked. Rows and columns count from 1 in Console calls,
 * while the vectors of rows count from 0, so row 5 is index 4.
 */
#include "platform/terminal/console.h"

#include <filesystem>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

using testing::Padded;
using testing::WriteFile;

// Gives scrolling and clearing tests a page where every row is recognisable, so a row that moved
// by one shows its neighbour's label.
class ConsoleTest : public testing::ScreenTest {
 protected:
  // Every row labelled "rNN", all of it white on blue, so a test sees which
  // rows moved and which stayed.
  void LabelRows() {
    // The colours stay set after the call, so a test that needs others sets them afterwards.
    con.SetColors(15, 1);
    for (int row = 1; row <= kRows; ++row) {
      con.MoveCursor(row, 1);
      std::string label = "r" + std::to_string(100 + row).substr(1);
      // Blanks fill the row to its last column so that all 80 cells turn blue. On row 25 this
      // relies on the scroll being deferred; an immediate one would push r01 off the page.
      con.PutText(label + std::string(kColumns - label.size(), ' '));
    }
  }
  // Adding 100 and dropping the first digit keeps two digits: row 7 gives 107, then r07. It must
  // build the same text as LabelRows.
  std::string Label(int row) { return Padded("r" + std::to_string(100 + row).substr(1)); }
};

// Setting the window also moves the cursor to its first row, which is where the printing starts.
TEST_F(ConsoleTest, LineEndOnTheWindowsLastRowScrollsOnlyTheWindow) {
  LabelRows();
  con.SetPrintWindow(3, 5);
  con.SetColors(0, 7);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorColumn(), 1);
  for (const char* line : {"uno", "due", "tre", "quattro"}) con.PutLine(line);
  std::vector<std::string> want;
  for (int row = 1; row <= kRows; ++row) want.push_back(Label(row));
  // Three lines fill rows 3 to 5, and the line end after "tre" scrolls "uno" away. "quattro" then
  // lands on row 5 and its own line end scrolls "due" away, leaving row 5 blank.
  want[2] = Padded("tre");
  want[3] = Padded("quattro");
  want[4] = Padded("");
  EXPECT_EQ(screen.Rows(), want);
  EXPECT_EQ(con.CursorRow(), 5);
  EXPECT_EQ(con.CursorColumn(), 1);
  // The row the window scrolled in takes the current background; the rows
  // outside the window keep theirs.
  auto bg = PageBackgrounds(con.page(0));
  EXPECT_EQ(bg[1], std::string(80, '1'));
  EXPECT_EQ(bg[4], std::string(80, '7'));
  EXPECT_EQ(bg[5], std::string(80, '1'));
}

TEST_F(ConsoleTest, TextRunsOnPastColumn80) {
  con.MoveCursor(2, 75);
  con.PutText("abcdefghij");
  // Columns 75 to 80 hold six characters, so the other four go to row 3 and leave the cursor at
  // column 5.
  EXPECT_EQ(screen.Row(2), Padded(std::string(74, ' ') + "abcdef"));
  EXPECT_EQ(screen.Row(3), Padded("ghij"));
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorColumn(), 5);
}

TEST_F(ConsoleTest, FillingTheLastCellOfTheWindowDefersTheScroll) {
  LabelRows();
  con.MoveCursor(25, 71);
  con.PutText("0123456789");  // up to column 80 of row 25
  EXPECT_EQ(screen.Row(1), Label(1));
  EXPECT_EQ(screen.Row(25), Padded("r25" + std::string(67, ' ') + "0123456789"));
  EXPECT_EQ(con.CursorRow(), 25);
  // The cursor reports column 80, not 81, while the move to the next row is still pending.
  EXPECT_EQ(con.CursorColumn(), 80);

  con.PutText("x");  // now the row is needed: one scroll
  EXPECT_EQ(screen.Row(1), Label(2));
  EXPECT_EQ(screen.Row(24), Padded("r25" + std::string(67, ' ') + "0123456789"));
  EXPECT_EQ(screen.Row(25), Padded("x"));
}

TEST_F(ConsoleTest, LineEndAfterAFullLastRowScrollsOnce) {
  LabelRows();
  con.MoveCursor(25, 1);
  con.PutLine(std::string(80, '='));
  // The full row and the line end together cost one scroll. With two, the row of equals signs
  // would stand on row 23 instead of 24.
  EXPECT_EQ(screen.Row(23), Label(24));
  EXPECT_EQ(screen.Row(24), std::string(80, '='));
  EXPECT_EQ(screen.Row(25), Padded(""));
  EXPECT_EQ(con.CursorRow(), 25);
  EXPECT_EQ(con.CursorColumn(), 1);
}

TEST_F(ConsoleTest, PrintWindowClearsInTheCurrentBackground) {
  LabelRows();
  con.SetPrintWindow(3, 25);
  EXPECT_EQ(con.WindowTop(), 3);
  EXPECT_EQ(con.WindowBottom(), 25);
  con.SetColors(14, 4);
  con.MoveCursor(10, 10);
  con.ClearWindow();
  // Clearing brings the cursor back from 10,10 to the first cell of the window, not of the screen.
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorColumn(), 1);
  auto rows = screen.Rows();
  EXPECT_EQ(rows[0], Label(1));
  EXPECT_EQ(rows[1], Label(2));
  for (int row = 3; row <= kRows; ++row) EXPECT_EQ(rows[row - 1], Padded("")) << row;
  auto bg = PageBackgrounds(con.page(0));
  EXPECT_EQ(bg[1], std::string(80, '1'));
  EXPECT_EQ(bg[2], std::string(80, '4'));
  EXPECT_EQ(bg[24], std::string(80, '4'));

  con.ResetPrintWindow();
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), 25);
  con.SetColors(7, 0);
  con.ClearWindow();
  for (const std::string& row : screen.Rows()) EXPECT_EQ(row, Padded(""));
  for (const std::string& row : PageBackgrounds(con.page(0))) EXPECT_EQ(row, std::string(80, '0'));
}

TEST_F(ConsoleTest, BadPrintWindowsAreRefused) {
  EXPECT_EQ(FailureNumber([&] { con.SetPrintWindow(0, 25); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.SetPrintWindow(3, 26); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.SetPrintWindow(10, 9); }), failure::kIllegalCall);
  // A window of a single row is valid, so the expected result is -1 and not a failure number.
  EXPECT_EQ(FailureNumber([&] { con.SetPrintWindow(25, 25); }), -1);
}

TEST_F(ConsoleTest, CopyPageTakesCharactersAndColours) {
  con.SetColors(15, 1);
  con.MoveCursor(12, 30);
  con.PutText("prima");
  // A copy, not a reference, because page 0 is overwritten and compared with this state later.
  const Page first = con.page(0);
  con.CopyPage(0, 1);
  con.SetColors(0, 7);
  con.MoveCursor(12, 30);
  con.PutText("dopo!");
  const Page second = con.page(0);
  con.CopyPage(0, 2);
  // The first argument is the source and the second the target: page 1 still holds "prima", so
  // this undoes the later text on page 0.
  con.CopyPage(1, 0);
  EXPECT_EQ(con.page(0), first);
  EXPECT_EQ(con.page(1), first);
  EXPECT_EQ(con.page(2), second);
  // A colour reads back as foreground plus 16 times background, here 31; after page 2 is copied
  // in, the same cell gives 112.
  EXPECT_EQ(con.ScreenColor(12, 30), 15 + 16 * 1);
  con.CopyPage(2, 0);
  EXPECT_EQ(con.ScreenColor(12, 30), 0 + 16 * 7);
  EXPECT_EQ(FailureNumber([&] { con.CopyPage(0, 3); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.CopyPage(-1, 0); }), failure::kIllegalCall);
}

TEST_F(ConsoleTest, CellsAndCursorReadBack) {
  con.SetColors(4, 2);
  con.MoveCursor(7, 9, false, 0, 7);
  con.PutText("A\xC9");
  EXPECT_EQ(con.ScreenChar(7, 9), 'A');
  // Where char is signed, the byte C9 would otherwise come back as -55.
  EXPECT_EQ(con.ScreenChar(7, 10), 201);  // bytes read back unsigned
  EXPECT_EQ(con.ScreenColor(7, 9), 4 + 16 * 2);
  EXPECT_EQ(con.ScreenChar(7, 11), ' ');
  // The cell keeps 7 on 0 although the current colours are 4 on 2: setting colours affects later
  // output, not cells already there.
  EXPECT_EQ(con.ScreenColor(7, 11), 0x07);  // an untouched cell
  EXPECT_EQ(con.CursorRow(), 7);
  EXPECT_EQ(con.CursorColumn(), 11);
  EXPECT_FALSE(con.Cursor().visible);
  EXPECT_EQ(con.Cursor().first_line, 0);
  EXPECT_EQ(con.Cursor().last_line, 7);
  con.MoveCursor(1, 1, true);
  EXPECT_TRUE(con.Cursor().visible);
  EXPECT_EQ(con.Cursor().last_line, 7);  // unchanged when not given
}

TEST_F(ConsoleTest, PositionsOffTheScreenFail) {
  struct Case {
    int row, column;
  };
  for (Case c : {Case{0, 1}, Case{26, 1}, Case{1, 0}, Case{1, 81}, Case{-1, -1}}) {
    EXPECT_EQ(FailureNumber([&] { con.MoveCursor(c.row, c.column); }), failure::kIllegalCall) << c.row << "," << c.column;
    EXPECT_EQ(FailureNumber([&] { (void)con.ScreenChar(c.row, c.column); }), failure::kIllegalCall);
    EXPECT_EQ(FailureNumber([&] { (void)con.ScreenColor(c.row, c.column); }), failure::kIllegalCall);
  }
  EXPECT_EQ(FailureNumber([&] { con.MoveCursor(1, 1, true, 32, 7); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.SetColors(16, 0); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.SetColors(0, -1); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { con.TabTo(81); }), failure::kIllegalCall);
  // A failed move leaves the cursor where it was.
  con.MoveCursor(4, 4);
  (void)FailureNumber([&] { con.MoveCursor(4, 81); });
  EXPECT_EQ(con.CursorRow(), 4);
  EXPECT_EQ(con.CursorColumn(), 4);
}

TEST_F(ConsoleTest, TabToPadsOrEndsTheLineFirst) {
  con.MoveCursor(5, 1);
  con.PutText("ab");
  con.TabTo(10);
  con.PutText("c");
  // After "ab" the cursor is at column 3, so seven blanks bring it to column 10, where the "c"
  // goes.
  EXPECT_EQ(screen.Row(5), Padded("ab       c"));
  con.TabTo(11);  // already there: nothing
  EXPECT_EQ(con.CursorColumn(), 11);
  con.TabTo(4);  // past it: a line end, then blanks up to column 4
  con.PutText("d");
  EXPECT_EQ(screen.Row(6), Padded("   d"));
  EXPECT_EQ(con.CursorRow(), 6);
}

TEST_F(ConsoleTest, NumberWithoutMaskHasSignPlaceAndTrailingBlank) {
  con.MoveCursor(1, 1);
  con.PutNumber(5);
  con.PutNumber(-5);
  con.PutNumber(0);
  con.PutNumber(1234567);
  // A positive number or zero has a blank in the sign's place and each number ends with one, so
  // two blanks separate -5 from 0.
  EXPECT_EQ(screen.Row(1), Padded(" 5 -5  0  1234567 "));
}

TEST_F(ConsoleTest, WaitingForAKeyShowsTheScreenFirst) {
  keys.Type("x");
  con.MoveCursor(3, 3);
  con.PutText("visibile");
  EXPECT_EQ(con.PollKey(), "x");
  EXPECT_EQ(PageRow(keys.shown(), 3), Padded("  visibile"));
  // The text starts at column 3 and is eight characters long, so the front end is given a cursor
  // at column 11.
  EXPECT_EQ(keys.shown_cursor().column, 11);
}

// A front end that remembers how long the console asked it to wait.
struct RecordingFrontEnd : FrontEnd {
  std::vector<int> timeouts;
  // How many more reads return no key before "k" is returned; the test sets it and ReadKey counts
  // it down.
  int empty_answers = 0;
  void Show(const Page&, const CursorState&) override {}
  std::string ReadKey(int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    if (empty_answers > 0) {
      --empty_answers;
      return "";
    }
    return "k";
  }
  void Tone(int, int) override {}
};

// PollKey waits a little; NextKey waits in the front end until a key comes,
// so an idle till does not wake four times a second to compare screens.
TEST(ConsoleWait, PollKeyWaitsBrieflyNextKeyUntilAKeyComes) {
  RecordingFrontEnd front;
  // The console calls into front, so front is declared first and is destroyed last.
  Console con(front);
  front.empty_answers = 2;
  EXPECT_EQ(con.PollKey(), "");
  EXPECT_EQ(con.NextKey(), "k");  // a wake without a key (a resize), then the key
  // PollKey uses up one empty answer and returns it. NextKey meets the second, waits again and
  // gets the key, which makes three waits in all.
  EXPECT_EQ(front.timeouts,
            (std::vector<int>{Console::kPollTimeoutMs, FrontEnd::kNoTimeLimit,
                              FrontEnd::kNoTimeLimit}));
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

// A front end that answers "no key" a number of times, then a key, and
// keeps the time limit of every wait.
class CountingFrontEnd : public FrontEnd {
 public:
  void Show(const Page&, const CursorState&) override { ++shows; }
  std::string ReadKey(int timeout_ms) override {
    limits.push_back(timeout_ms);
    // The count drops on every read, even below zero, so a test sets idle again before it wants
    // more empty answers.
    return idle-- > 0 ? "" : "k";
  }
  void Tone(int, int) override {}
  int idle = 0;
  int shows = 0;
  std::vector<int> limits;
};

TEST(ConsoleKeyWaitWatch, RunsBeforeEveryShowAndWakesEveryPeriodOnlyWhileSet) {
  CountingFrontEnd front;
  Console con(front);
  EXPECT_EQ(con.NextKey(), "k");
  EXPECT_EQ(front.limits, std::vector<int>{FrontEnd::kNoTimeLimit});  // an idle wait sleeps

  int runs = 0;
  // Limits are compared as a whole list, so those of earlier waits must go first. The count of
  // shows is not reset, hence the 1 + 3 below.
  front.limits.clear();
  front.idle = 2;
  {
    // The watch lasts as long as this object. The inner block ends it, after which NextKey waits
    // without a limit again and runs stays at 4.
    KeyWaitWatch watch(con, [&] { ++runs; }, 1000);
    EXPECT_EQ(con.NextKey(), "k");
    // Two empty answers and then the key make three waits, each limited to the watch's period.
    EXPECT_EQ(front.limits, (std::vector<int>{1000, 1000, 1000}));
    EXPECT_EQ(runs, 3);  // once per wake, each before the page is shown
    EXPECT_EQ(front.shows, 1 + 3);
    EXPECT_EQ(con.PollKey(), "k");
    // PollKey runs the watch too, not just NextKey.
    EXPECT_EQ(runs, 4);
  }
  front.limits.clear();
  EXPECT_EQ(con.NextKey(), "k");
  EXPECT_EQ(front.limits, std::vector<int>{FrontEnd::kNoTimeLimit});
  EXPECT_EQ(runs, 4);
}

TEST(ConsoleKeyWaitWatch, PutCellsLeavesCursorColoursAndWindowAndStopsAtColumn80) {
  CountingFrontEnd front;
  Console con(front);
  con.SetColors(2, 0);
  con.SetPrintWindow(3, 20);
  con.MoveCursor(5, 7, false);
  // Row 24 lies outside the print window of 3 to 20 and is written all the same. From column 77
  // there is room for "abcd", and "ef" is dropped.
  con.PutCells(24, 77, "abcdef", 0x1E);
  EXPECT_EQ(con.ScreenChar(24, 77), 'a');
  EXPECT_EQ(con.ScreenChar(24, 80), 'd');
  // The colour is passed in one byte, 0x1E being 14 + 16 * 1, and the current foreground stays 2.
  EXPECT_EQ(con.ScreenColor(24, 80), 0x1E);
  EXPECT_EQ(con.ScreenChar(25, 1), ' ');  // nothing ran on to the next row
  EXPECT_EQ(con.CursorRow(), 5);
  EXPECT_EQ(con.CursorColumn(), 7);
  EXPECT_EQ(con.Foreground(), 2);
  EXPECT_EQ(con.WindowTop(), 3);
  EXPECT_THROW(con.PutCells(26, 1, "x", 0x07), Failure);
  // A period of 0 is refused.
  EXPECT_THROW(con.SetKeyWaitWatch([] {}, 0), Failure);
}

}  // namespace
}  // namespace quilop
