/*
 * Draws message boxes, centred text and frames on a scripted 80-column console and compares whole
 * rows with the expected picture. Some expected rows are literal drawings; others come from Top,
 * Bottom and Side, which build a frame from its column numbers without calling the code under
 * test. The box tests share one calculation: the longest line, of length L, starts in column c =
 * (80 - L) / 2 rounded down, and the frame runs from column c - 2 to c + L + 2. Each test makes
 * its own console, so no screen state passes between tests.
 */
#include "toolkit/windows/windows.h"

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

using testing::Padded;
using testing::ScriptedConsole;

// The rows of page 0 from first to last, as the user sees them.
std::vector<std::string> RowsOf(const ScriptedConsole& s, int first, int last) {
  std::vector<std::string> rows;
  // Both ends are included and rows count from 1, so RowsOf(s, 10, 14) gives five rows.
  for (int row = first; row <= last; ++row) rows.push_back(s.Row(row));
  return rows;
}

// Lets a literal row stop at its last visible character; Padded supplies the blanks that a row
// read from the screen has after it.
std::vector<std::string> PaddedRows(std::initializer_list<const char*> rows) {
  std::vector<std::string> out;
  for (const char* row : rows) out.push_back(Padded(row));
  return out;
}

TEST(MessageBox2, WorkedExampleAccessDenied) {
  ScriptedConsole s;
  s.con.SetColors(0, 7);
  // The longer line has 16 characters, so c = 32 and the frame takes columns 30 to 50. The
  // 14-character line is centred on its own, from column 33. The texts stand on rows 11 and 13,
  // either side of the given row 12.
  MessageBox2(s.con, 12, "Accesso negato", "Premere un tasto");
  const std::string blank(80, ' ');
  EXPECT_EQ(s.Row(8), blank);
  EXPECT_EQ(s.Row(9), Padded("                             ╔═══════════════════╗"));
  EXPECT_EQ(s.Row(10), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(11), Padded("                             ║  Accesso negato   ║"));
  EXPECT_EQ(s.Row(12), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(13), Padded("                             ║ Premere un tasto  ║"));
  EXPECT_EQ(s.Row(14), Padded("                             ║                   ║"));
  EXPECT_EQ(s.Row(15), Padded("                             ╚═══════════════════╝"));
  EXPECT_EQ(s.Row(16), blank);
  // The whole box is black on light grey, the rest untouched.
  EXPECT_EQ(s.con.ScreenColor(9, 30), 0x70);
  // Column 50 is the right edge of the frame and column 51 the first one outside it, so these two
  // cells catch a box painted one column too wide or too narrow.
  EXPECT_EQ(s.con.ScreenColor(15, 50), 0x70);
  EXPECT_EQ(s.con.ScreenColor(15, 51), 0x07);
}

TEST(CenterText, StartsAtTheFloorOfHalfTheRemainingColumns) {
  struct Case {
    int length;
    int column;
  };
  // An odd length shows the rounding: (80 - 25) / 2 is 27.5 and gives 27. Lengths 77 and 78 both
  // give column 1, the leftmost there is.
  const Case cases[] = {{0, 40}, {14, 33}, {16, 32}, {25, 27}, {34, 23}, {77, 1}, {78, 1}};
  for (const Case& c : cases) {
    ScriptedConsole s;
    std::string text(static_cast<std::size_t>(c.length), 'x');
    CenterText(s.con, 5, text);
    EXPECT_EQ(CenterColumn(c.length), c.column) << c.length;
    EXPECT_EQ(s.Row(5), Padded(std::string(static_cast<std::size_t>(c.column - 1), ' ') + text)) << c.length;
    EXPECT_EQ(s.con.CursorRow(), 5);
    // The longest text here, 78 characters from column 1, leaves the cursor in column 79, still on
    // the screen.
    EXPECT_EQ(s.con.CursorColumn(), c.column + c.length) << c.length;  // just after it, no line end
  }
}

TEST(CenterText, EmptyTextOnlyMovesTheCursor) {
  ScriptedConsole s;
  CenterText(s.con, 5, "");
  EXPECT_EQ(s.con.CursorRow(), 5);
  EXPECT_EQ(s.con.CursorColumn(), 40);
  for (const std::string& row : s.Rows()) EXPECT_EQ(row, Padded(""));
}

TEST(CenterText, SeventyNineCharactersFallOffTheScreen) {
  ScriptedConsole s;
  // With 79 characters, (80 - 79) / 2 rounds down to 0, and the screen has no column 0, so the
  // call fails instead of moving the text.
  EXPECT_EQ(FailureNumber([&] { CenterText(s.con, 5, std::string(79, 'x')); }), failure::kIllegalCall);
}

// Rows of a frame from column left to column right, written out from the
// geometry: the top and bottom edges, and a side row with an optional text
// starting in the given column.
std::string Edge(int left, int right, const char* corner_left, const char* corner_right) {
  // Counts in columns, not bytes: a frame character takes several bytes in UTF-8, so each is
  // appended whole, one for each column from left to right.
  std::string row(static_cast<std::size_t>(left - 1), ' ');
  row += corner_left;
  for (int col = left + 1; col < right; ++col) row += "═";
  row += corner_right;
  return Padded(row);
}
std::string Top(int left, int right) { return Edge(left, right, "╔", "╗"); }
std::string Bottom(int left, int right) { return Edge(left, right, "╚", "╝"); }
std::string Side(int left, int right, int column = 0, const std::string& text = "") {
  std::string inside(static_cast<std::size_t>(right - left - 1), ' ');
  // Turns a screen column into an offset between the two sides: column 35 in a frame starting at
  // 33 gives 35 - 33 - 1 = 1. The replacement counts bytes, so the row keeps its width only for
  // text of one byte per character. Without text the column is not used.
  if (!text.empty()) inside.replace(static_cast<std::size_t>(column - left - 1), text.size(), text);
  return Padded(std::string(static_cast<std::size_t>(left - 1), ' ') + "║" + inside + "║");
}

TEST(MessageBox1, TextOnItsRowWithOneBlankLeftAndTwoRight) {
  ScriptedConsole s;
  MessageBox1(s.con, 12, "Attendere");  // L = 9, c = 35: frame from column 33 to 46
  EXPECT_EQ(RowsOf(s, 10, 14), (std::vector<std::string>{Top(33, 46), Side(33, 46),
                                                          Side(33, 46, 35, "Attendere"), Side(33, 46),
                                                          Bottom(33, 46)}));
  EXPECT_EQ(s.Row(12), Padded("                                ║ Attendere  ║"));
}

TEST(MessageBox2, EqualLinesSizeTheBoxToTheirLength) {
  ScriptedConsole s;
  MessageBox2(s.con, 12, "Uno due tre", "Tre due uno");  // L = 11, c = 34: columns 32 to 47
  // One text on row 11 and one on row 13 make seven rows, 9 to 15; a one-line box needs only five.
  EXPECT_EQ(RowsOf(s, 9, 15),
            (std::vector<std::string>{Top(32, 47), Side(32, 47), Side(32, 47, 34, "Uno due tre"), Side(32, 47),
                                      Side(32, 47, 34, "Tre due uno"), Side(32, 47), Bottom(32, 47)}));
}

TEST(MessageBox2, EmptySecondLineLeavesItsRowBlank) {
  ScriptedConsole s;
  MessageBox2(s.con, 12, "Nome della stampante", "");  // L = 20, c = 30: columns 28 to 52
  // An empty line does not make the box lower: it keeps its seven rows, and row 13 stays blank
  // between the sides.
  EXPECT_EQ(RowsOf(s, 9, 15), (std::vector<std::string>{Top(28, 52), Side(28, 52),
                                                         Side(28, 52, 30, "Nome della stampante"), Side(28, 52),
                                                         Side(28, 52), Side(28, 52), Bottom(28, 52)}));
  // CenterText of the empty line leaves the cursor in column 40 of row 13.
  EXPECT_EQ(s.con.CursorRow(), 13);
  EXPECT_EQ(s.con.CursorColumn(), 40);
}

TEST(MessageBox3, TheLongestLineSizesTheBoxWhereverItIs) {
  const std::string a(20, 'a'), b(20, 'b'), c(10, 'c');
  // L = 20, c = 30: columns 28 to 52; the short line is centred on its own,
  // from column 35.
  ScriptedConsole s;
  // Three lines stand on rows 10, 12 and 14, so the frame grows by one row each way compared with
  // two lines, to rows 8 to 16.
  MessageBox3(s.con, 12, a, b, c);
  EXPECT_EQ(RowsOf(s, 8, 16),
            (std::vector<std::string>{Top(28, 52), Side(28, 52), Side(28, 52, 30, a), Side(28, 52),
                                      Side(28, 52, 30, b), Side(28, 52), Side(28, 52, 35, c), Side(28, 52),
                                      Bottom(28, 52)}));
  // The same row as a literal drawing, so that a mistake in Side cannot hide the same mistake in
  // the box.
  EXPECT_EQ(s.Row(14), Padded("                           ║      cccccccccc       ║"));

  ScriptedConsole t;  // the short line first: the same frame
  MessageBox3(t.con, 12, c, a, b);
  EXPECT_EQ(RowsOf(t, 8, 16),
            (std::vector<std::string>{Top(28, 52), Side(28, 52), Side(28, 52, 35, c), Side(28, 52),
                                      Side(28, 52, 30, a), Side(28, 52), Side(28, 52, 30, b), Side(28, 52),
                                      Bottom(28, 52)}));
}

TEST(DrawFrame, TwoRowsHighIsOnlyTheEdges) {
  ScriptedConsole s;
  // The arguments are top row, left column, bottom row and right column: here rows 5 to 6 and
  // columns 10 to 14. With no row between the edges, no side row may appear.
  DrawFrame(s.con, 5, 10, 6, 14);
  EXPECT_EQ(RowsOf(s, 4, 7), PaddedRows({"", "         ╔═══╗", "         ╚═══╝", ""}));
}

TEST(DrawFrame, TwoColumnsWideIsOnlyCornersAndSides) {
  ScriptedConsole s;
  DrawFrame(s.con, 5, 10, 8, 11);
  EXPECT_EQ(RowsOf(s, 5, 8), PaddedRows({"         ╔╗", "         ║║", "         ║║", "         ╚╝"}));
}

TEST(DrawFrame, MenuFrameOfThreeItemsBlanksItsInteriorAndPaintsItsColours) {
  ScriptedConsole s;
  s.con.SetColors(7, 0);
  // Dots fill the screen first, so blanks inside the frame can only come from DrawFrame, and a dot
  // missing outside it shows a write beyond its edges.
  for (int row = 1; row <= kRows; ++row) {
    s.con.MoveCursor(row, 1);
    s.con.PutText(std::string(80, '.'));
  }
  const Page before = s.con.page(0);
  s.con.SetColors(15, 1);
  DrawFrame(s.con, 10, 28, 14, 51);
  // The frame covers columns 28 to 51, which is 24 columns; 27 dots before it and 29 after it make
  // up the 80.
  const std::string dots(27, '.'), tail(29, '.');
  EXPECT_EQ(RowsOf(s, 9, 15), (std::vector<std::string>{
                                  std::string(80, '.'),
                                  dots + "╔══════════════════════╗" + tail,
                                  dots + "║                      ║" + tail,
                                  dots + "║                      ║" + tail,
                                  dots + "║                      ║" + tail,
                                  dots + "╚══════════════════════╝" + tail,
                                  std::string(80, '.'),
                              }));
  // One digit for each cell, its background colour. The list counts from 0, so bg[8] is row 9,
  // just above the frame.
  auto bg = PageBackgrounds(s.con.page(0));
  EXPECT_EQ(bg[8], std::string(80, '0'));
  for (int row = 10; row <= 14; ++row)
    EXPECT_EQ(bg[row - 1], std::string(27, '0') + std::string(24, '1') + std::string(29, '0')) << row;
  // The colours and the saved pages are left as they were.
  EXPECT_EQ(s.con.Foreground(), 15);
  EXPECT_EQ(s.con.Background(), 1);
  // Page 1 is still as it was created: DrawFrame saves nothing there, so a caller that wants the
  // old screen back must save it first.
  EXPECT_EQ(s.con.page(1), Page{});
  EXPECT_NE(s.con.page(0), before);
}

TEST(ScreenText, ReadsExactlyTheCharactersShown) {
  ScriptedConsole s;
  s.con.MoveCursor(12, 56);
  s.con.PutText("24-06-1995");
  s.con.MoveCursor(12, 70);
  s.con.PutText("\xB3");
  EXPECT_EQ(ScreenText(s.con, 12, 56, 10), "24-06-1995");
  // Columns 54 to 67 around a date in columns 56 to 65: the blanks on both sides are returned, not
  // trimmed.
  EXPECT_EQ(ScreenText(s.con, 12, 54, 14), "  24-06-1995  ");
  EXPECT_EQ(ScreenText(s.con, 12, 70, 1), "\xB3");  // code page 437 bytes, unchanged
  EXPECT_EQ(ScreenText(s.con, 12, 56, 0), "");
  EXPECT_EQ(ScreenText(s.con, 12, 56, -3), "");
  // Ten characters from column 75 would end in column 84, past the edge; the read fails and does
  // not return a shorter text.
  EXPECT_EQ(FailureNumber([&] { (void)ScreenText(s.con, 12, 75, 10); }), failure::kIllegalCall);
}

}  // namespace
}  // namespace quilop
