/*
 * Checks the one-line text editor, the masked password editor, the two prompt boxes and the two
 * string helpers, mostly by feeding scripted keys. The key source keeps the page and cursor of the
 * last key wait, so what the user saw before the last key is compared separately from what is left
 * once the call returns. EditorTest supplies the field's place and colours, and PromptTest adds a
 * filled screen to show that the boxes restore it. Keys are queued before each call, and insert
 * mode is the caller's variable, carried from one EditLine call to the next.
 */
#include "toolkit/editors/editors.h"

#include "platform/cp437.h"
#include "platform/terminal/keys.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;

constexpr int kRow = 10;
constexpr int kColumn = 10;

class EditorTest : public testing::ScreenTest {
 protected:
  // The field's cells yellow on blue, the current colours something else,
  // so a test sees which colours the editor takes.
  void PaintFieldBackground() {
    con.SetColors(14, 1);
    con.MoveCursor(kRow, kColumn);
    con.PutText(std::string(40, ' '));
    // Without this switch the current colours would equal those of the cells, and a field drawn in
    // the current colours would pass unnoticed.
    con.SetColors(7, 0);
  }
  // length cells of the field as they were shown at the last key wait.
  std::string ShownField(int length) const {
    // Converts cell by cell because ░ takes three bytes in UTF-8, so cutting a converted row by
    // byte offsets would miss the columns.
    std::string out;
    for (int c = kColumn; c < kColumn + length; ++c)
      cp437::AppendUtf8(out, cp437::ToUnicode(keys.shown().at(kRow, c).ch));
    return out;
  }
};

// cursor and shown belong to the last key wait and so leave out the effect of the exit key, while
// result is the text after the call.
struct LineCase {
  const char* name;
  bool insert;
  int length;
  const char* text;
  const char* script;
  const char* result;   // padded to length
  std::string exit_key;
  int cursor;           // the cursor column shown before the last key
  const char* shown;    // the field as shown before the last key
};

class EditLineCases : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EditLineCases, TextExitKeyCursorAndField) {
  const LineCase& c = GetParam();
  PaintFieldBackground();
  keys.Type(c.script);
  // EditLine can flip this flag when Ins is pressed. No script in the cases holds plain Ins, so
  // the flag must come back unchanged.
  bool insert_mode = c.insert;
  std::string text = c.text, exit_key = "x";
  EditLine(con, insert_mode, kColumn, kRow, c.length, true, text, exit_key);
  EXPECT_EQ(text, c.result);
  EXPECT_EQ(exit_key, c.exit_key);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(keys.shown_cursor().row, kRow);
  EXPECT_EQ(keys.shown_cursor().column, c.cursor);
  EXPECT_EQ(ShownField(c.length), c.shown);
  EXPECT_EQ(insert_mode, c.insert);
  // At the end the field shows the text padded with blanks.
  EXPECT_EQ(screen.Text(kRow, kColumn, c.length), cp437::ToUtf8(c.result));
}

// The field starts in column 10, so ABC puts the cursor on 13. In overwrite mode a full field
// drops a D typed there, but after Left and Right, which go from 13 to 12 and back, the D replaces
// the C. In insert mode the dropped key moves the cursor from 13 to 12, yet leaves it alone inside
// the text. Unused cells show ░, while a typed blank shows as a blank and moves the cursor.
INSTANTIATE_TEST_SUITE_P(
    EditLine, EditLineCases,
    ::testing::Values(
        LineCase{"EnterKeepsTextCursorAfterIt", false, 5, "ABC", "{Enter}", "ABC  ", "", 13, "ABC░░"},
        LineCase{"IncomingTrailingBlanksTrimmed", false, 5, "AB   ", "{Enter}", "AB   ", "", 12, "AB░░░"},
        LineCase{"EmptyTextCursorOnFirstCell", false, 4, "", "{Enter}", "    ", "", 10, "░░░░"},
        LineCase{"TypingAppends", false, 5, "AB", "CD{Enter}", "ABCD ", "", 14, "ABCD░"},
        LineCase{"OverwriteFullFieldDrops", false, 3, "ABC", "D{Enter}", "ABC", "", 13, "ABC"},
        LineCase{"OverwriteAfterLeftRightReplacesLast", false, 3, "ABC", "{Left}{Right}D{Enter}", "ABD", "", 13, "ABD"},
        // A Right that cannot move is no cursor key: the D is still dropped.
        LineCase{"RightAtEndIsNoCursorKey", false, 3, "ABC", "{Right}D{Enter}", "ABC", "", 13, "ABC"},
        LineCase{"InsertFullFieldDropsAndStepsBack", true, 3, "ABC", "D{Enter}", "ABC", "", 12, "ABC"},
        LineCase{"InsertOneCellFieldStepsOntoIt", true, 1, "A", "B{Enter}", "A", "", 10, "A"},
        LineCase{"InsertFullFieldInsideStays", true, 3, "ABC", "{Left}{Left}D{Enter}", "ABC", "", 11, "ABC"},
        LineCase{"OverwriteHomeX", false, 5, "ABC", "{Home}X{Enter}", "XBC  ", "", 11, "XBC░░"},
        LineCase{"InsertHomeX", true, 5, "ABC", "{Home}X{Enter}", "XABC ", "", 11, "XABC░"},
        LineCase{"InsertInTheMiddle", true, 6, "ABC", "{Left}XY{Enter}", "ABXYC ", "", 14, "ABXYC░"},
        LineCase{"LeftTwiceDelete", false, 5, "ABC", "{Left}{Left}{Del}{Enter}", "AC   ", "", 11, "AC░░░"},
        LineCase{"LeftTwiceDeleteBackspace", false, 5, "ABC", "{Left}{Left}{Del}{Backspace}{Enter}", "C    ", "", 10, "C░░░░"},
        LineCase{"DeleteAtEndDoesNothing", false, 5, "ABC", "{Del}{Enter}", "ABC  ", "", 13, "ABC░░"},
        LineCase{"BackspaceAtEndRemovesLast", false, 5, "ABC", "{Backspace}{Enter}", "AB   ", "", 12, "AB░░░"},
        LineCase{"BackspaceOnFirstCellRemovesNothing", false, 5, "ABC", "{Home}{Backspace}{Enter}", "ABC  ", "", 10, "ABC░░"},
        LineCase{"RightStopsAtEndOfText", false, 5, "AB", "{Home}{Right}{Right}{Right}{Enter}", "AB   ", "", 12, "AB░░░"},
        LineCase{"LeftAndHomeStopAtFirstCell", false, 5, "AB", "{Left}{Left}{Left}{Home}{Left}{Enter}", "AB   ", "", 10, "AB░░░"},
        // After a cursor key, typing past the text appends in overwrite mode.
        LineCase{"OverwriteRunsOnPastTheText", false, 5, "AB", "{Left}XYZ{Enter}", "AXYZ ", "", 14, "AXYZ░"},
        LineCase{"AcceptedCodes32To178", false, 5, "", "{Chr:178}{Chr:179}{Chr:255}{Chr:31}{Tab}~ {Enter}", "\xB2~   ", "", 13, "▓~ ░░"},
        LineCase{"OtherKeysIgnored", false, 5, "AB", "{Tab}{AltO}{AltS}{CtrlIns}{CtrlDel}{Ext:58}{Ext:84}C{Enter}", "ABC  ", "", 13, "ABC░░"},
        // Every exit key ends editing with the text as typed and hands the key back.
        LineCase{"ExitEsc", false, 5, "", "pa{Esc}", "pa   ", key::Char(key::kEsc), 12, "pa░░░"},
        LineCase{"ExitCtrlEnter", false, 5, "", "pa{CtrlEnter}", "pa   ", key::Char(key::kCtrlEnter), 12, "pa░░░"},
        LineCase{"ExitCtrlO", false, 5, "", "pa{CtrlO}", "pa   ", key::Char(key::kCtrlO), 12, "pa░░░"},
        LineCase{"ExitUp", false, 5, "", "pa{Up}", "pa   ", key::Extended(key::kUp), 12, "pa░░░"},
        LineCase{"ExitDown", false, 5, "", "pa{Down}", "pa   ", key::Extended(key::kDown), 12, "pa░░░"},
        LineCase{"ExitEndDoesNotMoveTheCursor", false, 5, "ABC", "{Home}{End}", "ABC  ", key::Extended(key::kEnd), 10, "ABC░░"},
        LineCase{"ExitPgUp", false, 5, "", "pa{PgUp}", "pa   ", key::Extended(key::kPgUp), 12, "pa░░░"},
        LineCase{"ExitPgDn", false, 5, "", "pa{PgDn}", "pa   ", key::Extended(key::kPgDn), 12, "pa░░░"},
        LineCase{"ExitF1", false, 5, "", "pa{F1}", "pa   ", key::Extended(key::kF1), 12, "pa░░░"},
        LineCase{"ExitF10", false, 5, "", "pa{F10}", "pa   ", key::Extended(key::kF10), 12, "pa░░░"},
        LineCase{"ExitExtended69", false, 5, "", "pa{Ext:69}", "pa   ", key::Extended(69), 12, "pa░░░"},
        LineCase{"ExitExtended70", false, 5, "", "pa{Ext:70}", "pa   ", key::Extended(70), 12, "pa░░░"},
        LineCase{"ExitAltH", false, 5, "", "pa{AltH}", "pa   ", key::Extended(key::kAltH), 12, "pa░░░"},
        LineCase{"ExitExtended28", false, 5, "", "pa{AltEnter}", "pa   ", key::Extended(key::kAltEnter), 12, "pa░░░"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Passing false where the other tests pass true limits the field to digits, blank and period. Of
// the keys typed only 1, blank, period, 2 and 3 get through: five characters, padded with three
// blanks to the length of 8.
TEST_F(EditorTest, NumericFieldTakesDigitsBlankAndPeriod) {
  keys.Type("a1 .2b-,{Chr:176}3{Enter}");
  bool insert_mode = false;
  std::string text, exit_key;
  EditLine(con, insert_mode, kColumn, kRow, 8, false, text, exit_key);
  EXPECT_EQ(text, "1 .23   ");
}

TEST_F(EditorTest, FieldTakesTheColoursOfItsCellAndKeepsThem) {
  PaintFieldBackground();
  keys.Type("AB{Enter}");
  bool insert_mode = false;
  std::string text, exit_key;
  EditLine(con, insert_mode, kColumn, kRow, 5, true, text, exit_key);
  // The page helpers give one string per row and one hex digit per cell, both counted from 0,
  // hence kRow - 1 and kColumn - 1. Colour 14 reads as E.
  std::string fg = PageForegrounds(con.page(0))[kRow - 1];
  std::string bg = PageBackgrounds(con.page(0))[kRow - 1];
  EXPECT_EQ(fg.substr(kColumn - 1, 5), "EEEEE");
  EXPECT_EQ(bg.substr(kColumn - 1, 5), "11111");
  // The earlier 7 on 0 is not restored: the colours found in the cell stay current after the call.
  EXPECT_EQ(con.Foreground(), 14);
  EXPECT_EQ(con.Background(), 1);
}

TEST_F(EditorTest, CursorShownWithScanLines7To9WhileEditingThenHidden) {
  keys.Type("{Enter}");
  bool insert_mode = false;
  std::string text = "AB", exit_key;
  EditLine(con, insert_mode, kColumn, kRow, 5, true, text, exit_key);
  EXPECT_TRUE(keys.shown_cursor().visible);
  EXPECT_EQ(keys.shown_cursor().first_line, 7);
  EXPECT_EQ(keys.shown_cursor().last_line, 9);
  EXPECT_FALSE(con.Cursor().visible);
}

TEST_F(EditorTest, InsertModeOutlivesTheCall) {
  bool insert_mode = false;
  std::string text, exit_key;
  keys.Type("{Ins}{Enter}");
  EditLine(con, insert_mode, kColumn, kRow, 5, true, text, exit_key);
  EXPECT_TRUE(insert_mode);
  // The first call padded text to five blanks, so it is set anew.
  text = "ABC";
  keys.Type("{Home}X{Enter}");
  EditLine(con, insert_mode, kColumn, kRow + 2, 5, true, text, exit_key);
  EXPECT_EQ(text, "XABC ");
  // Three presses starting from true go false, true, false.
  keys.Type("{Ins}{Ins}{Ins}{Enter}");
  EditLine(con, insert_mode, kColumn, kRow, 5, true, text, exit_key);
  EXPECT_FALSE(insert_mode);
}

TEST_F(EditorTest, FieldEndingInColumn80) {
  bool insert_mode = false;
  std::string text = "ABCDE", exit_key;
  // Home puts the cursor on 76 and four Rights on 80. The fifth still moves it, to a place past
  // the text that the screen cannot show, and so counts as a cursor key: X replaces the E instead
  // of being dropped by the full field.
  keys.Type("{Home}{Right}{Right}{Right}{Right}{Right}X{Enter}");
  EditLine(con, insert_mode, 76, kRow, 5, true, text, exit_key);
  EXPECT_EQ(text, "ABCDX");
  EXPECT_EQ(keys.shown_cursor().column, 80);  // there is no column 81 to show
  EXPECT_EQ(screen.Text(kRow, 76, 5), "ABCDX");
}

struct PasswordCase {
  const char* name;
  bool alphanumeric;
  const char* script;
  const char* result;  // padded to 15
  int cursor;          // shown before the last key
  const char* shown;   // the 15 cells and the one after, before the last key
};

class EditPasswordCases : public EditorTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(EditPasswordCases, TextCursorAndMask) {
  const PasswordCase& c = GetParam();
  keys.Type(c.script);
  // Starts non-empty to show that EditPassword begins with an empty field whatever the string
  // holds.
  std::string text = "ignored";
  EditPassword(con, kColumn, kRow, 15, c.alphanumeric, text);
  EXPECT_EQ(text, c.result);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(keys.shown_cursor().column, c.cursor);
  // The sixteenth cell shows whether the mask runs over the end of the field.
  EXPECT_EQ(ShownField(16), c.shown);
  EXPECT_FALSE(con.Cursor().visible);
}

// A typed character turns its dash into a star, and Backspace turns it back: abc, two Backspaces
// and x give ax and column 12. Seventeen letters in AtMost15 leave fifteen, with the cursor on 25,
// one past the last cell. Code 175 is accepted and 176 is not, a lower limit than the 178 of
// EditLine. A typed blank gets a star too, though in the padded result it looks like filler.
INSTANTIATE_TEST_SUITE_P(
    EditPassword, EditPasswordCases,
    ::testing::Values(
        PasswordCase{"EnterEnds", true, "abc{Enter}", "abc            ", 13, "***------------ "},
        PasswordCase{"EscEndsLikeEnter", true, "abc{Esc}", "abc            ", 13, "***------------ "},
        PasswordCase{"AtMost15", true, "ABCDEFGHIJKLMNOPQ{Enter}", "ABCDEFGHIJKLMNO", 25, "*************** "},
        PasswordCase{"BackspaceRestoresDash", true, "abc{Backspace}{Backspace}x{Enter}", "ax             ", 12, "**------------- "},
        PasswordCase{"BackspaceOnFirstCell", true, "a{Backspace}{Backspace}{Enter}", "               ", 10, "--------------- "},
        PasswordCase{"CursorKeysIgnored", true, "a{Left}{Home}{Del}b{Enter}", "ab             ", 12, "**------------- "},
        PasswordCase{"Codes32To175", true, "{Chr:175}{Chr:176}{Chr:178} {Enter}", "\xAF              ", 12, "**------------- "},
        PasswordCase{"NumericTakesDigitsBlankPeriod", false, "a1.b {Enter}", "1.             ", 13, "***------------ "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The screen under a prompt window, to see it restored.
class PromptTest : public EditorTest {
 protected:
  // Each row gets its own letter, so a row restored in the wrong place would show: row 10 is all
  // k, row 12 all m. before_ is a copy taken before a prompt opens.
  void SetUp() override {
    con.SetColors(15, 0);
    for (int row = 1; row <= 24; ++row) {
      con.MoveCursor(row, 1);
      con.PutText(std::string(80, static_cast<char>('a' + row % 26)));
    }
    before_ = con.page(0);
  }
  Page before_;
  bool insert_mode_ = false;
};

TEST_F(PromptTest, AskTextBoxAsTheUserSeesIt) {
  keys.Type("pane{Down}");
  EXPECT_EQ(AskText(con, insert_mode_, "Nome del prodotto"), "pane");
  // This is still the page from the wait before Down, with the box open, although AskText has
  // already closed it.
  const Page& shown = keys.shown();
  EXPECT_EQ(PageRow(shown, 9), PageRow(before_, 9));
  EXPECT_EQ(PageRow(shown, 10), Padded("kkkkkkkkkkkk╔════════════════ Nome del prodotto ══════════════════╗kkkkkkkkkkkkk"));
  EXPECT_EQ(PageRow(shown, 11), Padded("llllllllllll║                                                     ║lllllllllllll"));
  EXPECT_EQ(PageRow(shown, 12), Padded("mmmmmmmmmmmm║           pane░░░░░░░░░░░░░░░░░░░░░░░░░░            ║mmmmmmmmmmmmm"));
  EXPECT_EQ(PageRow(shown, 14), Padded("oooooooooooo╚═════════════════════════════════════════════════════╝ooooooooooooo"));
  // The box takes 55 columns, 13 to 67, in grey between 12 and 13 columns of the black
  // surroundings.
  EXPECT_EQ(PageBackgrounds(shown)[12 - 1], std::string(12, '0') + std::string(55, '7') + std::string(13, '0'));
  EXPECT_EQ(con.page(0), before_);  // the screen comes back as it was
}

TEST_F(PromptTest, AskTextLongMessageWidensTheBox) {
  const std::string message(60, 'q');
  keys.Type("{Enter}");
  EXPECT_EQ(AskText(con, insert_mode_, message), "");
  // The box holds message length + 2 blanks: from column 7 to column 73.
  EXPECT_EQ(keys.shown().at(10, 7).ch, 201);
  // Codes 201 and 187 are the upper corners ╔ and ╗ in code page 437.
  EXPECT_EQ(keys.shown().at(10, 73).ch, 187);
  // Row 10 of the background is all k, so the first q found belongs to the message, and stepping
  // back one takes in the blank before it. That makes 1 + 60 + 1 = 62 characters.
  EXPECT_EQ(PageRow(keys.shown(), 10).substr(PageRow(keys.shown(), 10).find('q') - 1, 62), " " + message + " ");
}

// Esc discards what was typed, while Down and F3 accept it like Enter. Trailing blanks are cut off
// and leading ones kept.
TEST_F(PromptTest, AskTextAnswers) {
  struct Case {
    const char* script;
    const char* answer;
  };
  for (const Case& c : {Case{"pane{Esc}", ""}, Case{"pane{Down}", "pane"},
                        Case{"pane  {Enter}", "pane"}, Case{"  pane{F3}", "  pane"}}) {
    keys.Type(c.script);
    EXPECT_EQ(AskText(con, insert_mode_, "Domanda"), c.answer) << c.script;
  }
}

// Unlike in AskText, Esc does not discard the input here. An answer keeps its padding to 15
// characters unless it is blank throughout, which gives the empty string.
TEST_F(PromptTest, AskPasswordBoxAndAnswers) {
  keys.Type("abc{Esc}");
  EXPECT_EQ(AskPassword(con, "Parola d'ordine"), "abc            ");
  EXPECT_EQ(PageRow(keys.shown(), 10), Padded("kkkkkkkkkkkk╔═════════════════ Parola d'ordine ═══════════════════╗kkkkkkkkkkkkk"));
  EXPECT_EQ(PageRow(keys.shown(), 12), Padded("mmmmmmmmmmmm║                  ***------------                    ║mmmmmmmmmmmmm"));
  EXPECT_EQ(con.page(0), before_);
  keys.Type("   {Enter}");
  EXPECT_EQ(AskPassword(con, "Parola d'ordine"), "");
  keys.Type("{Enter}");
  EXPECT_EQ(AskPassword(con, "Parola d'ordine"), "");
  keys.Type(" x {Enter}");
  EXPECT_EQ(AskPassword(con, "Parola d'ordine"), " x             ");
}

// Positions count from 1. DeleteChars takes what there is when the count reaches past the end, so
// 4 characters from position 5 of ABCDE remove only the E. InsertChars treats a position beyond
// the end as the end: X at 9 in ABC gives ABCX.
TEST(TextHelpers, DeleteAndInsertChars) {
  EXPECT_EQ(DeleteChars("ABCDE", 2, 1), "ACDE");
  EXPECT_EQ(DeleteChars("ABCDE", 2, 3), "AE");
  EXPECT_EQ(DeleteChars("ABCDE", 5, 4), "ABCD");
  EXPECT_EQ(DeleteChars("ABCDE", 6, 1), "ABCDE");
  EXPECT_EQ(DeleteChars("ABCDE", 2, 0), "ABCDE");
  EXPECT_EQ(DeleteChars("", 1, 1), "");
  EXPECT_EQ(InsertChars("ABCDE", "X", 1), "XABCDE");
  EXPECT_EQ(InsertChars("ABC", "X", 4), "ABCX");
  EXPECT_EQ(InsertChars("ABC", "XY", 2), "AXYBC");
  EXPECT_EQ(InsertChars("ABC", "X", 9), "ABCX");
  EXPECT_EQ(InsertChars("", "X", 1), "X");
}

}  // namespace
}  // namespace quilop
