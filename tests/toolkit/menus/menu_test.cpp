/*
 * Writes menu files, runs RunMenu on them with scripted keys and compares the returned choice and
 * the painted text and colours with what the user should see. Lines and SmallMenu build
 * well-formed files, and Cut and Replace damage the main menu for the failing cases. A normal run
 * clears the print window, paints title, frame, legend and help line, and takes keys until one
 * chooses an item or Esc gives 0. The file must be written and the keys queued before RunMenu is
 * called.
 */
#include "toolkit/menus/menu.h"

#include <initializer_list>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::WriteFile;

// A menu file written the usual way: every value on its own line, CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// The main menu of the examples: 5 items of width 30. The title, the first
// item and its help carry trailing blanks that must not count.
const std::string kMainMenu = Lines({
    "5", "30", "Menu principale   ", "3",                             //
    "Vendita   ", "Vendita al banco   ",                              //
    "Archivio prodotti", "Catalogo dei prodotti",                     //
    "Resoconti", "Incassi e vendite del giorno",                      //
    "Impostazioni", "Utenti, stampante e festa",                      //
    "Fine", "Uscita dal programma",                                   //
    "12345", "15", "0", "0", "7", "14", "1", "10"});

// A menu of `count` items named Voce 1, Voce 2 ... with the given hot keys.
std::string SmallMenu(int count, std::string_view hot_keys, int width = 20) {
  std::string out = std::to_string(count) + "\r\n" + std::to_string(width) + "\r\nProva\r\n3\r\n";
  for (int i = 1; i <= count; ++i)
    out += "Voce " + std::to_string(i) + "\r\nAiuto " + std::to_string(i) + "\r\n";
  out += std::string(hot_keys) + "\r\n15\r\n0\r\n0\r\n7\r\n14\r\n1\r\n10\r\n";
  return out;
}

class MenuTest : public testing::ScreenTest {
 protected:
  // The item whose row shows the highlight background (1), 0 for none.
  int HighlightedItem(int top, int count, int column) {
    // A second highlighted row turns the result into -1, which no case expects, so a highlight
    // left behind by a move is noticed. The colour divided by 16 is the background.
    int found = 0;
    for (int i = 1; i <= count; ++i)
      if (con.ScreenColor(top + i, column) / 16 == 1) found = found == 0 ? i : -1;
    return found;
  }
};

TEST_F(MenuTest, FiveItemsOfWidthThirtyAsTheUserSeesThem) {
  WriteFile("QUILOP.MNU", kMainMenu);
  keys.Type("{Esc}");
  EXPECT_EQ(RunMenu(con, testing::NoRetry(), "QUILOP.MNU"), 0);
  // Starts as 25 blank rows and receives just the painted ones, so a stray character elsewhere
  // fails the comparison too. The frame begins on row 10: (24 - 5) / 2 is 9.5, and 3 items, with
  // 10.5, also give 10, so a half goes to the even number.
  std::vector<std::string> want(25, std::string(80, ' '));
  want[3 - 1] = Padded("                               Menu principale");
  want[10 - 1] = Padded("                      ╔════════════════════════════════╗");
  want[11 - 1] = Padded("                      ║ 1  Vendita                     ║");
  want[12 - 1] = Padded("                      ║ 2  Archivio prodotti           ║");
  want[13 - 1] = Padded("                      ║ 3  Resoconti                   ║");
  want[14 - 1] = Padded("                      ║ 4  Impostazioni                ║");
  want[15 - 1] = Padded("                      ║ 5  Fine                        ║");
  want[16 - 1] = Padded("                      ╚════════════════════════════════╝");
  want[17 - 1] = Padded("                   ↑↓ selezione - Esc uscita - Enter esegui");
  want[25 - 1] = Padded("                               Vendita al banco");
  EXPECT_EQ(screen.Rows(), want);
}

TEST_F(MenuTest, ColoursOfScreenFrameHighlightAndHelpLine) {
  WriteFile("QUILOP.MNU", kMainMenu);
  keys.Type("{Esc}");
  RunMenu(con, testing::NoRetry(), "QUILOP.MNU");
  std::vector<std::string> fg = PageForegrounds(con.page(0));
  std::vector<std::string> bg = PageBackgrounds(con.page(0));
  // The page helpers give one hex digit per cell: F is 15, E is 14 and A is 10.
  const std::string screen_fg(80, 'F'), screen_bg(80, '0');
  EXPECT_EQ(fg[3 - 1], screen_fg);  // the title in screen colours
  EXPECT_EQ(bg[3 - 1], screen_bg);
  // The frame row, black on grey from column 23 to 56.
  EXPECT_EQ(fg[10 - 1], std::string(22, 'F') + std::string(34, '0') + std::string(24, 'F'));
  EXPECT_EQ(bg[10 - 1], std::string(22, '0') + std::string(34, '7') + std::string(24, '0'));
  // Item 1 highlighted (yellow on blue) over its 30 columns; item 2 plain.
  EXPECT_EQ(fg[11 - 1], std::string(22, 'F') + "00" + std::string(30, 'E') + "00" +
                            std::string(24, 'F'));
  EXPECT_EQ(bg[11 - 1], std::string(22, '0') + "77" + std::string(30, '1') + "77" +
                            std::string(24, '0'));
  EXPECT_EQ(bg[12 - 1], std::string(22, '0') + std::string(34, '7') + std::string(24, '0'));
  EXPECT_EQ(fg[17 - 1], screen_fg);  // the legend in screen colours
  // The help line: 78 columns in the help colour on the screen background;
  // the last two keep the colours of the cleared screen.
  EXPECT_EQ(fg[25 - 1], std::string(78, 'A') + "FF");
  EXPECT_EQ(bg[25 - 1], screen_bg);
}

TEST_F(MenuTest, ThreeItemsOfWidthTwentyOneWithoutHotKey) {
  WriteFile("INTER.MNU", SmallMenu(3, "AB"));
  // Two Downs move the highlight to item 3, so the help line follows to Aiuto 3 and item 2 must be
  // plain again.
  keys.Type("{Down}{Down}{Esc}");
  EXPECT_EQ(RunMenu(con, testing::NoRetry(), "INTER.MNU"), 0);
  EXPECT_EQ(screen.Row(9), std::string(80, ' '));
  EXPECT_EQ(screen.Row(10), Padded("                           ╔══════════════════════╗"));
  EXPECT_EQ(screen.Row(11), Padded("                           ║ A  Voce 1            ║"));
  EXPECT_EQ(screen.Row(12), Padded("                           ║ B  Voce 2            ║"));
  EXPECT_EQ(screen.Row(13), Padded("                           ║   Voce 3             ║"));
  EXPECT_EQ(screen.Row(14), Padded("                           ╚══════════════════════╝"));
  EXPECT_EQ(screen.Row(15), Padded("                   ↑↓ selezione - Esc uscita - Enter esegui"));
  EXPECT_EQ(screen.Row(25), Padded("                                   Aiuto 3"));
  // Item 3 has no hot character, so its display text and its highlight are
  // one column shorter: columns 30 to 48, not 49.
  std::vector<std::string> bg = PageBackgrounds(con.page(0));
  EXPECT_EQ(bg[13 - 1].substr(27, 24), "77" + std::string(19, '1') + "777");
  EXPECT_EQ(bg[12 - 1].substr(27, 24), std::string(24, '7'));
}

// choice and highlighted can differ, since a hot key answers at once and leaves the highlight
// where it was.
struct KeyCase {
  const char* name;
  int items;
  const char* hot_keys;
  const char* script;
  int choice;
  int highlighted;  // the item left highlighted on the screen
};

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, ChoiceAndHighlight) {
  const KeyCase& c = GetParam();
  WriteFile("M.MNU", SmallMenu(c.items, c.hot_keys));
  keys.Type(c.script);
  EXPECT_EQ(RunMenu(con, testing::NoRetry(), "M.MNU"), c.choice);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  // (24 - 4) / 2 and (24 - 3) / 2 both give a top of 10; items from column 30.
  EXPECT_EQ(HighlightedItem(10, c.items, 35), c.highlighted);
}

// Down on item 4 wraps to 1 and Up on item 1 wraps to 4. A hot key answers with its first position
// in the string: A in ABA gives 1 while item 2 stays highlighted. The position is not held to the
// item count, so 6 in 123456 returns 6 from a menu of 4 items, and a caller must be ready for
// that.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuKeys,
    ::testing::Values(
        KeyCase{"EscOnAnyItem", 4, "1234", "{Down}{Esc}", 0, 2},
        KeyCase{"EnterOnItem3", 4, "1234", "{Down}{Down}{Enter}", 3, 3},
        KeyCase{"DownOnLastWrapsToFirst", 4, "1234", "{Down}{Down}{Down}{Down}{Enter}", 1, 1},
        KeyCase{"UpOnFirstWrapsToLast", 4, "1234", "{Up}{Enter}", 4, 4},
        KeyCase{"HotKeyChoosesWithoutMovingHighlight", 4, "1234", "{Down}3", 3, 2},
        KeyCase{"HotKeysAreCaseSensitive", 3, "ABC", "a{Down}b{Enter}", 2, 2},
        KeyCase{"CapitalHotKey", 3, "ABC", "C", 3, 1},
        KeyCase{"FirstOccurrenceCounts", 3, "ABA", "{Down}A", 1, 2},
        KeyCase{"ExtraHotKeyGivesItsPosition", 4, "123456", "6", 6, 1},
        KeyCase{"OtherKeysIgnored", 4, "1234", "x{F1}{Left}{Right}{PgDn}{Tab}{Down}{Enter}", 2, 2},
        // An extended key whose scan code is a hot character ('1' is 49)
        // or Enter's code is no hot key and no Enter.
        KeyCase{"ExtendedKeysNeverMatch", 4, "1234", "{Ext:49}{Ext:13}{Ext:27}{Down}{Enter}", 2, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MenuTest, NumbersSharingALineReadAsSeparateLines) {
  WriteFile("A.MNU", SmallMenu(4, "1234", 24));
  WriteFile("B.MNU",
            "4, 24\r\nProva\r\n3\r\nVoce 1\r\nAiuto 1\r\nVoce 2\r\nAiuto 2\r\nVoce 3\r\n"
            "Aiuto 3\r\nVoce 4\r\nAiuto 4\r\n1234,15, 0,0 ,7,14,1,10\r\n");
  keys.Type("{Esc}{Esc}");
  RunMenu(con, testing::NoRetry(), "A.MNU");
  Page separate = con.page(0);
  // Wipes the first menu, so that the comparison shows what the second run painted.
  con.SetColors(7, 0);
  con.ClearWindow();
  RunMenu(con, testing::NoRetry(), "B.MNU");
  EXPECT_EQ(con.page(0), separate);
}

TEST_F(MenuTest, QuotedHotKeysAndNameInAnyLetterCase) {
  // The hot-key string in quotes may hold a blank and a comma.
  WriteFile("setup.mnu", SmallMenu(4, "\"A ,B\""));
  // The hot characters are A, blank, comma and B, so the comma is the third. Unquoted, it would
  // end the string, as it does after 1234 in the test above.
  keys.Type(",");
  EXPECT_EQ(RunMenu(con, testing::NoRetry(), "SETUP.MNU"), 3);
}

TEST_F(MenuTest, PrintWindowFromRow3LeavesRowsOneAndTwo) {
  con.SetColors(14, 1);
  con.MoveCursor(1, 1);
  con.PutText("Menu principale");
  con.MoveCursor(2, 5);
  con.PutText("riga due");
  Page before = con.page(0);
  // The menu clears only this window, so rows 1 and 2 must keep their text and colours. Row 4 lies
  // inside it and turns blank with attribute 0x0F, foreground 15 on background 0.
  con.SetPrintWindow(3, 25);
  WriteFile("INTER.MNU", SmallMenu(3, "123"));
  keys.Type("{Esc}");
  RunMenu(con, testing::NoRetry(), "INTER.MNU");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(con.page(0).at(1, col), before.at(1, col));
    EXPECT_EQ(con.page(0).at(2, col), before.at(2, col));
  }
  EXPECT_EQ(screen.Row(4), std::string(80, ' '));
  EXPECT_EQ(con.ScreenColor(4, 1), 0x0F);  // cleared in the menu's colours
}

TEST_F(MenuTest, Utf8FileShowsTheSameScreenAsItsCodePageTwin) {
  const std::string utf8 =
      "1\r\n30\r\nQuantità e prezzi\r\n3\r\nQuantità venduta\r\nPerciò si vende\r\n"
      "Q\r\n15\r\n0\r\n0\r\n7\r\n14\r\n1\r\n10\r\n";
  const std::string code_page = cp437::FromUtf8(utf8);
  // Makes sure the two files really differ: à is the single byte 0x85 in code page 437 and two
  // bytes in UTF-8.
  ASSERT_NE(code_page.find("Quantit\x85"), std::string::npos);
  WriteFile("CP.MNU", code_page);
  WriteFile("UTF.MNU", utf8);
  keys.Type("{Esc}{Esc}");
  RunMenu(con, testing::NoRetry(), "CP.MNU");
  Page twin = con.page(0);
  EXPECT_EQ(screen.Row(3), Padded("                              Quantità e prezzi"));
  // With one item the frame's top is on row 12, as 23 / 2 = 11.5 goes to the even number, and the
  // item on row 13. The 19 characters are Q, two blanks and 16 of text.
  EXPECT_EQ(screen.Text(13, 25, 19), "Q  Quantità venduta");
  con.SetColors(7, 0);
  con.ClearWindow();
  RunMenu(con, testing::NoRetry(), "UTF.MNU");
  EXPECT_EQ(con.page(0), twin);
}

struct BadFileCase {
  const char* name;
  std::string bytes;
  int failure;
};

class BadMenuFiles : public MenuTest, public ::testing::WithParamInterface<BadFileCase> {};

// A damaged file fails before anything is painted.
TEST_P(BadMenuFiles, FailWithTheirNumberAndPaintNothing) {
  const BadFileCase& c = GetParam();
  WriteFile("QUILOP.MNU", c.bytes);
  Page before = con.page(0);
  try {
    RunMenu(con, testing::NoRetry(), "QUILOP.MNU");
    // A return without an exception has to be reported here, as the number is compared only in the
    // catch.
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), c.failure);
  }
  EXPECT_EQ(con.page(0), before);
}

// Drops everything from the last occurrence of tail on. A tail that does not occur would leave the
// text whole, because substr(0, npos) copies all of it.
std::string Cut(const std::string& text, std::string_view tail) {
  return text.substr(0, text.rfind(tail));
}

// Changes only the first occurrence, so the search text must be long enough to hit the right
// place: the count 5 is looked up together with the 30 after it. A search text that is not found
// makes std::string::replace throw std::out_of_range.
std::string Replace(std::string text, std::string_view what, std::string_view with) {
  text.replace(text.find(what), what.size(), with);
  return text;
}

// A file that stops short gives kInputPastEnd, a count too large for 16 bits kOverflow, and a
// value that is no number or breaks a limit kBadMenuFile. Several values lie just past their
// limit: 21 items, width 76, help of 79 characters, colour 16. The long item has 28 characters
// where width 30 allows 27, since the hot character and two blanks take 3.
INSTANTIATE_TEST_SUITE_P(
    Menu, BadMenuFiles,
    ::testing::Values(
        BadFileCase{"EndsBeforeLastColour", Cut(kMainMenu, "10\r\n"), failure::kInputPastEnd},
        BadFileCase{"EndsInsideTheItems", Cut(kMainMenu, "Fine\r\n"), failure::kInputPastEnd},
        BadFileCase{"EmptyFile", "", failure::kInputPastEnd},
        BadFileCase{"NoItems", Replace(kMainMenu, "5\r\n30", "0\r\n30"), failure::kBadMenuFile},
        BadFileCase{"NegativeCount", Replace(kMainMenu, "5\r\n30", "-3\r\n30"), failure::kBadMenuFile},
        BadFileCase{"CountNotANumber", Replace(kMainMenu, "5\r\n30", "cinque\r\n30"),
                    failure::kBadMenuFile},
        BadFileCase{"CountBeyond16Bits", Replace(kMainMenu, "5\r\n30", "70000\r\n30"),
                    failure::kOverflow},
        BadFileCase{"ItemWiderThanWidthLessThree",
                    Replace(kMainMenu, "Fine\r\n", "Fine del lavoro di oggi, ora\r\n"),
                    failure::kBadMenuFile},
        BadFileCase{"WidthBelowThree", Replace(kMainMenu, "5\r\n30", "5\r\n2"), failure::kBadMenuFile},
        BadFileCase{"TwentyOneItems", SmallMenu(21, "1"), failure::kBadMenuFile},
        BadFileCase{"WidthOver75", SmallMenu(3, "1", 76), failure::kBadMenuFile},
        BadFileCase{"TitleRowOffTheScreen", Replace(kMainMenu, "   \r\n3\r\n", "\r\n26\r\n"),
                    failure::kBadMenuFile},
        BadFileCase{"HelpOver78", Replace(kMainMenu, "Uscita dal programma", std::string(79, 'x')),
                    failure::kBadMenuFile},
        BadFileCase{"ColourOver15", Replace(kMainMenu, "14\r\n1\r\n10", "14\r\n1\r\n16"),
                    failure::kBadMenuFile}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MenuTest, MissingFileFailsWith53) {
  try {
    RunMenu(con, testing::NoRetry(), "QUILOP.MNU");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kFileNotFound);
  }
}

TEST_F(MenuTest, LimitsThemselvesAreAccepted) {
  // 20 items of width 75 with items of w - 3 characters and a 78-character
  // title and help: the largest menu that fits. Its frame runs from row 2,
  // column 1 to row 23, column 79. The items' trailing blanks do not count.
  std::string file = "20\r\n75\r\n" + std::string(78, 'T') + "\r\n1\r\n";
  // The 72 letters and the 3 places for hot character and blanks fill the width of 75, so the item
  // would be too long if its trailing blanks counted.
  for (int i = 1; i <= 20; ++i) file += std::string(72, 'I') + "   \r\n" + std::string(78, 'H') + "\r\n";
  file += "ABCDEFGHIJKLMNOPQRST\r\n15\r\n0\r\n0\r\n7\r\n14\r\n1\r\n10\r\n";
  WriteFile("BIG.MNU", file);
  // Up wraps to item 20, and T, the twentieth letter, chooses it by hot key.
  keys.Type("{Up}T");
  EXPECT_EQ(RunMenu(con, testing::NoRetry(), "BIG.MNU"), 20);
  std::string edge;
  // The inside of the frame is the width plus a blank on either side, 75 + 2 = 77.
  for (int i = 0; i < 77; ++i) edge += "═";
  // The frame's top is on row (24 - 20) / 2 = 2, which leaves only row 1 for the title, and its
  // bottom on 23 leaves 24 for the legend and 25 for the help line.
  EXPECT_EQ(screen.Row(1), Padded(std::string(78, 'T')));
  EXPECT_EQ(screen.Row(2), Padded("╔" + edge + "╗"));
  EXPECT_EQ(screen.Row(23), Padded("╚" + edge + "╝"));
  EXPECT_EQ(screen.Row(25), Padded(std::string(78, 'H')));
}

}  // namespace
}  // namespace quilop
