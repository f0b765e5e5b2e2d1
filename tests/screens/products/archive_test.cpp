/*
 * Plays scripted keys to the product archive and compares the screen, the stored table, the
 * printed list and the beeps with what is expected. RunUntilWaiting enters the archive afresh and
 * leaves the page as it stands when the keys run out, while the scripts given to RunToEnd finish
 * with Esc. Since every run starts again from the first product, longer scripts repeat the keys of
 * the shorter ones. The table and the count of beeps carry over between the runs of a test, so
 * what one run stores or deletes is there for the next.
 */
#include "screens/products/archive.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "platform/terminal/keys.h"
#include "screens/products/archive_fixture.h"
#include "support/failing_vfs.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::Product;

// A row of the product frame (columns 16 to 63) with its interior text
// starting in column 17.
std::string Framed(std::string_view inner) {
  // The frame is 48 columns wide, two of border and 46 inside.
  std::string row = std::string(15, ' ') + "║";
  row += inner;
  // The row is UTF-8, where a character may take several bytes, so its width is counted in CP437,
  // where each takes one. " Codice     : ░░░" is 23 bytes but 17 columns, and gets 46 - 17 = 29
  // blanks.
  row.resize(row.size() + 46 - cp437::FromUtf8(inner).size(), ' ');
  return Padded(row + "║");
}

const std::string kBlankRow(80, ' ');
// Built in a loop because ═ is more than one byte in UTF-8 and cannot be the fill character of a
// std::string.
const std::string kFrameTop = Padded(std::string(15, ' ') + "╔" + [] {
  std::string s;
  for (int i = 0; i < 46; ++i) s += "═";
  return s;
}() + "╗");
const std::string kFrameBottom = Padded(std::string(15, ' ') + "╚" + [] {
  std::string s;
  for (int i = 0; i < 46; ++i) s += "═";
  return s;
}() + "╝");

class ArchiveTest : public testing::ProductsTest {
 protected:
  // The catalogue most cases use: the code order and the description order
  // differ (A10 is last by description).
  void TwoProducts() { Catalogue({Product("A10", "ZUPPA", 1500), Product("B20", "ACQUA", 250)}); }

  // The codes in the order of the given index, so a comparison checks the order as well as the
  // contents.
  std::vector<std::string> Codes(const char* index = kCodeIndex) {
    std::vector<std::string> out;
    for (const ProductRecord& p : Stored(index)) out.push_back(p.codice.Str());
    return out;
  }

  // Looks for the text anywhere in the row, so the callers do not depend on how wide a message
  // makes its box.
  bool BoxShows(int row, std::string_view text) {
    return screen.Row(row).find(text) != std::string::npos;
  }
};

TEST_F(ArchiveTest, ShowsTheFirstProductByCodeInItsFrame) {
  TwoProducts();
  RunUntilWaiting("");
  // All 25 rows are compared, so stray text outside the frame fails too. The price is set to the
  // right in seven columns: 1,500 takes five, so two blanks follow the one after the colon.
  const std::vector<std::string> expected = {
      kBlankRow,
      kBlankRow,
      kBlankRow,
      kBlankRow,
      kBlankRow,
      kBlankRow,
      kBlankRow,
      Padded(std::string(27, ' ') + "Ordinamento per Codice"),
      kFrameTop,
      Framed(" Codice     : A10"),
      Framed(""),
      Framed(" Descrizione: ZUPPA"),
      Framed(""),
      Framed(" Prezzo     :   1,500"),
      kFrameBottom,
      kBlankRow,
      kBlankRow,
      Padded("        Esc-Uscita  Ctrl+Ins-Nuovo  Ctrl+Del-Elimina   Alt+M-Modifica"),
      kBlankRow,
      Padded("      <-- --> per scorrere    End-Fine archivio    Home-Inizio archivio"),
      kBlankRow,
      Padded("     Alt+O-Cambia ordinamento      Alt+P-Posiziona     Alt+S-Stampa lista"),
      kBlankRow,
      kBlankRow,
      kBlankRow,
  };
  EXPECT_EQ(screen.Rows(), expected);
}

TEST_F(ArchiveTest, FrameIsBlackOnGreyAndTheRestWhiteOnBlack) {
  TwoProducts();
  RunUntilWaiting("");
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      // The same rectangle that kFrameTop, Framed and kFrameBottom draw. The check is an ASSERT so
      // that a wrong colour is reported once and not for up to 2000 cells.
      const bool in_frame = row >= 9 && row <= 15 && col >= 16 && col <= 63;
      ASSERT_EQ(con.ScreenColor(row, col), in_frame ? 0x70 : 0x0F) << row << "," << col;
    }
}

TEST_F(ArchiveTest, EmptyCatalogueShowsLabelsAndNoticeThenTakesItsFirstProduct) {
  Catalogue({});
  RunUntilWaiting("");
  EXPECT_EQ(screen.Row(10), Framed(" Codice     : "));
  EXPECT_EQ(screen.Row(12), Framed(" Descrizione: "));
  EXPECT_EQ(screen.Row(13), Framed("                Archivio Vuoto"));
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     : "));
  // The first letter of the notice: the inside of the frame starts in column 17 and 16 blanks come
  // before the text.
  EXPECT_EQ(con.ScreenColor(13, 33), 0x70);

  // A form left or refused brings back the bare labels, not a product of
  // price 0.
  const Page empty = con.page(0);
  // The first script leaves the form with Esc; the second has its code refused and closes the
  // message with Enter.
  for (const char* script : {"{CtrlIns}{Esc}", "{CtrlIns}999{CtrlEnter}{Enter}"}) {
    RunUntilWaiting(script);
    EXPECT_TRUE(con.page(0) == empty) << script;
  }
  EXPECT_TRUE(Stored().empty());

  RunUntilWaiting("{CtrlIns}A10{Enter}ACQUA{Enter}1500{CtrlEnter}");
  EXPECT_EQ(screen.Row(10), Framed(" Codice     : A10"));
  EXPECT_EQ(screen.Row(12), Framed(" Descrizione: ACQUA"));
  // The notice has to be wiped when the first product appears, as no field of the product is on
  // this row.
  EXPECT_EQ(screen.Row(13), Framed(""));
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     :   1,500"));
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ACQUA", 1500)}));
}

TEST_F(ArchiveTest, EmptyCatalogueBeepsForKeysThatNeedAProductAndIgnoresTheOthers) {
  Catalogue({});
  struct Case {
    const char* keys;
    int beeps;
  };
  // A running total, because the beeps of earlier runs stay counted: it reaches 5 with Alt+P and
  // stays there for the remaining keys.
  int beeps = 0;
  for (const Case& c : {Case{"{Right}", 1}, Case{"{Left}", 1}, Case{"{CtrlDel}", 1},
                        Case{"{AltM}", 1}, Case{"{AltP}", 1}, Case{"{Home}", 0},
                        Case{"{End}", 0}, Case{"{AltS}", 0}, Case{"{Up}{Down}{PgUp}{PgDn}", 0}}) {
    RunUntilWaiting(c.keys);
    beeps += c.beeps;
    EXPECT_EQ(Beeps(), beeps) << c.keys;
    EXPECT_EQ(screen.Row(13), Framed("                Archivio Vuoto")) << c.keys;
    EXPECT_EQ(screen.Row(10), Framed(" Codice     : ")) << c.keys;
  }
  // Alt+S with nothing to list must not even create the printer's file.
  EXPECT_FALSE(FileNameExists(kPrinterFile));
}

TEST_F(ArchiveTest, LevelOneUserMayBrowseButNotChange) {
  TwoProducts();
  desk.current_user.access_level = 1;
  for (const char* k : {"{CtrlIns}", "{CtrlDel}", "{AltM}"}) {
    RunUntilWaiting(k);
    EXPECT_EQ(screen.Text(11, 30, 21), "║  Accesso negato   ║") << k;
    EXPECT_EQ(screen.Text(13, 30, 21), "║ Premere un tasto  ║") << k;
    // The key that closes the message is not taken as a command: the first product is still shown.
    RunUntilWaiting(std::string(k) + "{Enter}");
    EXPECT_EQ(ShownCode(), "A10") << k;
  }
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A10", "B20"}));

  // The search leaves ZUPPA current, yet the list starts with ACQUA: printing covers the whole
  // catalogue in the order in force, not from the current product on.
  RunToEnd("{Right}{AltO}{AltP}zu{Enter}{AltS}{Enter}{Esc}");
  EXPECT_EQ(testing::ReadFile(kPrinterFile),
            "Lista prodotti\r\n--------------\r\n"
            "B20 ACQUA                     250\r\n"
            "A10 ZUPPA                     1,500\r\n");
}

TEST_F(ArchiveTest, ArrowsStopAtTheEndsWithABeep) {
  TwoProducts();
  // Totals run through the whole test: one beep here, one for the second Right of the next script,
  // and one more in the script after it.
  RunUntilWaiting("{Left}");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(ShownCode(), "A10");

  RunUntilWaiting("{Right}{Right}");
  EXPECT_EQ(Beeps(), 2);
  EXPECT_EQ(ShownCode(), "B20");

  // The position stayed on the last product: Left goes back one.
  RunUntilWaiting("{Right}{Right}{Left}");
  EXPECT_EQ(Beeps(), 3);
  EXPECT_EQ(ShownCode(), "A10");

  RunUntilWaiting("{End}");
  EXPECT_EQ(ShownCode(), "B20");
  RunUntilWaiting("{End}{Home}");
  EXPECT_EQ(ShownCode(), "A10");
  // End and Home add no beep, even when the first or last product is already reached.
  EXPECT_EQ(Beeps(), 3);
}

TEST_F(ArchiveTest, SearchIsAPrefixSearchInTheCurrentOrder) {
  Catalogue({Product("A10", "ACQUA", 1000), Product("B20", "BIRRA", 2000)});
  struct Case {
    const char* before;  // keys before the search
    const char* text;
    bool not_found;
    const char* shown;   // the product shown after the search
    const char* after;   // a key that proves where the position is...
    const char* then;    // ...and the product it shows
  };
  // Without a match the search stops at the first product after the text: AZ gives B20, and 10
  // gives A10 even from the end. When nothing comes after it, as with C, the product shown before
  // stays, which is why C is tried both from the start and after End.
  const Case cases[] = {
      {"{End}", "a", false, "A10", "{Right}", "B20"},
      {"", "AZ", true, "B20", "{Left}", "A10"},
      {"", "C", true, "A10", "{Right}", "B20"},
      {"{End}", "C", true, "B20", "{Left}", "A10"},
      {"{End}", "10", true, "A10", "{Right}", "B20"},
      {"", "A10X", true, "B20", "{Left}", "A10"},
      {"{AltO}", "bi", false, "B20", "{Left}", "A10"},
      {"{AltO}", "AZ", true, "B20", "{Left}", "A10"},
  };
  for (const Case& c : cases) {
    const std::string search = std::string(c.before) + "{AltP}" + c.text + "{Enter}";
    RunUntilWaiting(search);
    EXPECT_EQ(BoxShows(11, "Non trovato"), c.not_found) << c.text;
    if (c.not_found) {
      EXPECT_EQ(screen.Text(13, 30, 21), "║ Premere un tasto  ║") << c.text;
      EXPECT_EQ(con.ScreenColor(11, 35), 0xF0) << "black on white";
    }
    // Enter is added just when there is a message to close; otherwise it would reach the archive
    // as a key of its own.
    const std::string dismissed = search + (c.not_found ? "{Enter}" : "");
    RunUntilWaiting(dismissed);
    EXPECT_EQ(ShownCode(), c.shown) << c.text;
    // One step further shows that the current row of the table is the product on the screen. The
    // step goes towards the other product, so it must not beep.
    RunUntilWaiting(dismissed + c.after);
    EXPECT_EQ(ShownCode(), c.then) << c.text;
    EXPECT_EQ(Beeps(), 0) << c.text;
  }
}

TEST_F(ArchiveTest, SearchAsksForWhatTheOrderHoldsAndEscGivesUp) {
  TwoProducts();
  RunUntilWaiting("{AltP}");
  EXPECT_EQ(screen.Text(10, 26, 28), " Inserire il codice o parte ");
  RunUntilWaiting("{AltO}{AltP}");
  EXPECT_EQ(screen.Text(10, 23, 33), " Inserire la descrizione o parte ");
  // A would have found A10, so B20 still being shown means that Esc dropped the search.
  RunUntilWaiting("{End}{AltP}A{Esc}");
  EXPECT_EQ(ShownCode(), "B20");
  // This row was under the search box and has to be an empty row of the frame again.
  EXPECT_EQ(screen.Row(11), Framed(""));
}

TEST_F(ArchiveTest, RefusedCodesLeaveTheArchiveAsItWas) {
  TwoProducts();
  RunUntilWaiting("{End}");
  const Page before = con.page(0);

  struct Case {
    const char* code_keys;
    std::string message;
  };
  // Upper and lower case count as the same code, so a10 collides with A10.
  const Case cases[] = {
      {"999", "Il codice 999 è Riservato"},
      {"12", "Il codice deve essere di 3 cifre!"},
      {"", "Il codice deve essere di 3 cifre!"},
      {"a10", "Il codice a10 è già presente"},
  };
  for (const Case& c : cases) {
    // The rest of the form is filled in properly, which leaves the code as the one reason for a
    // refusal.
    const std::string script =
        std::string("{End}{CtrlIns}") + c.code_keys + "{Enter}NUOVO{Enter}99{CtrlEnter}";
    RunUntilWaiting(script);
    EXPECT_TRUE(BoxShows(11, c.message)) << c.message;
    EXPECT_TRUE(BoxShows(13, "Premere un tasto")) << c.message;
    EXPECT_EQ(con.ScreenColor(11, 40), 0x70) << c.message;

    RunUntilWaiting(script + "{Enter}");
    // The rows are compared first because a difference in text is easier to read than two unequal
    // pages; the next check adds the colours.
    EXPECT_EQ(screen.Rows(), PageRows(before)) << c.message;
    EXPECT_TRUE(con.page(0) == before) << c.message << ": colours differ";
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A10", "B20"})) << c.message;

    // The product still shown is the one Ctrl+Del now removes.
    RunUntilWaiting(script + "{Enter}{CtrlDel}S");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A10"})) << c.message;
    // The S above removed B20, so the table is made anew for the next case.
    DeleteTableFile(kProductsFile);
    TwoProducts();
  }
}

TEST_F(ArchiveTest, CodesOfThreeCharactersPassTheRules) {
  Catalogue({});
  // A blank counts as a character: " 12" passes where "12" is refused for its length. It also
  // sorts before the letters.
  RunToEnd("{CtrlIns} 12{CtrlEnter}{CtrlIns}AB1{CtrlEnter}{Esc}");
  EXPECT_EQ(Codes(), (std::vector<std::string>{" 12", "AB1"}));
}

TEST_F(ArchiveTest, DuplicateRefusedWhileOrderedByDescriptionKeepsTheOrder) {
  TwoProducts();
  // By description B20 ACQUA comes first, A10 ZUPPA after it.
  const std::string script = "{AltO}{Right}{CtrlIns}b20{Enter}ALTRA{CtrlEnter}";
  // Refusing b20 takes a look by code while the archive is ordered by description, and both the
  // order and the position have to survive it.
  RunUntilWaiting(script);
  EXPECT_TRUE(BoxShows(11, "Il codice b20 è già presente"));
  RunUntilWaiting(script + "{Enter}");
  EXPECT_EQ(screen.Row(8), Padded(std::string(25, ' ') + "Ordinamento per Descrizione"));
  EXPECT_EQ(ShownCode(), "A10");
  RunUntilWaiting(script + "{Enter}{Left}");
  EXPECT_EQ(ShownCode(), "B20");
  // Left from A10 finds B20 in description order; by code A10 is the first product and the key
  // would beep.
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(Stored().size(), 2u);
}

TEST_F(ArchiveTest, EscInTheNewProductFormStoresNothing) {
  TwoProducts();
  RunUntilWaiting("{End}");
  const Page before = con.page(0);
  RunUntilWaiting("{End}{CtrlIns}C30{Enter}NUOVO{Esc}");
  // The form covers the title row, the frame and the legend, so all of them have to come back,
  // colours included.
  EXPECT_TRUE(con.page(0) == before);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A10", "B20"}));
}

TEST_F(ArchiveTest, NewProductFormTakesTheFrameUnderItsTitle) {
  TwoProducts();
  RunUntilWaiting("{CtrlIns}");
  EXPECT_EQ(screen.Row(7), Padded("                                Nuovo prodotto"));
  // The ░ cells are the empty places of the field, three for a code.
  EXPECT_EQ(screen.Row(10), Framed(" Codice     : ░░░"));
  EXPECT_EQ(screen.Row(18),
            Padded("                     Ctrl+Enter-Conferma     Esc-Annulla"));
  // The form has its own keys on row 18, so the rest of the archive's legend is taken away while
  // it is open.
  for (int row = 19; row <= 23; ++row) EXPECT_EQ(screen.Row(row), kBlankRow) << row;
}

TEST_F(ArchiveTest, DeletingTheLastProductShowsTheOneBefore) {
  Catalogue({Product("A10", "ACQUA", 1), Product("B20", "BIRRA", 2), Product("C30", "CAFFE", 3)});
  // This run ends at the question, so nothing is deleted yet and the next run still finds three
  // products.
  RunUntilWaiting("{End}{CtrlDel}");
  EXPECT_EQ(screen.Text(18, 20, 40), "║ Eliminare la scheda presente? (S/N)  ║");
  RunUntilWaiting("{End}{CtrlDel}S");
  // Nothing comes after C30, so the product before it is shown.
  EXPECT_EQ(ShownCode(), "B20");
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A10", "B20"}));
  // The legend the question covered is back.
  EXPECT_EQ(screen.Row(18),
            Padded("        Esc-Uscita  Ctrl+Ins-Nuovo  Ctrl+Del-Elimina   Alt+M-Modifica"));
}

TEST_F(ArchiveTest, DeletingInTheMiddleShowsTheNextProduct) {
  Catalogue({Product("A10", "ACQUA", 1), Product("B20", "BIRRA", 2), Product("C30", "CAFFE", 3)});
  // The small s is taken as a yes like the capital one.
  RunUntilWaiting("{Right}{CtrlDel}s");
  EXPECT_EQ(ShownCode(), "C30");
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A10", "C30"}));
}

TEST_F(ArchiveTest, DeletingTheOnlyProductLeavesBlankValuesThenTheNotice) {
  Catalogue({Product("A10", "ACQUA", 1500)});
  RunUntilWaiting("{CtrlDel}S");
  // Framed fills up with blanks, so these rows equal those of a catalogue that was empty from the
  // start.
  EXPECT_EQ(screen.Row(10), Framed(" Codice     :"));
  EXPECT_EQ(screen.Row(12), Framed(" Descrizione:"));
  EXPECT_EQ(screen.Row(13), Framed("                Archivio Vuoto"));
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     :"));
  EXPECT_TRUE(Stored().empty());
}

TEST_F(ArchiveTest, NoToTheDeleteQuestionKeepsTheProductShownAndCurrent) {
  Catalogue({Product("A10", "ACQUA", 1), Product("B20", "BIRRA", 2), Product("C30", "CAFFE", 3)});
  RunUntilWaiting("{Right}");
  const Page before = con.page(0);
  // X and Enter are no answer and leave the question open; N closes it.
  RunUntilWaiting("{Right}{CtrlDel}X{Enter}N");
  EXPECT_EQ(screen.Rows(), PageRows(before));
  EXPECT_TRUE(con.page(0) == before) << "colours differ";
  // Right leads to C30 only if B20 is still the current row, not just the product on the screen.
  RunUntilWaiting("{Right}{CtrlDel}X{Enter}N{Right}");
  EXPECT_EQ(ShownCode(), "C30");
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(ArchiveTest, AltOSwitchesBetweenTheTwoOrders) {
  TwoProducts();
  RunUntilWaiting("{Right}{AltO}");
  EXPECT_EQ(ShownCode(), "B20");
  EXPECT_EQ(ShownDescription(), "ACQUA                    ");
  EXPECT_EQ(screen.Row(8), Padded(std::string(25, ' ') + "Ordinamento per Descrizione"));
  EXPECT_EQ(con.ScreenColor(8, 18), 0x0F);
  // Alt+O goes to the first product of the new order and does not stay on the one shown: B20 was
  // on the screen, and going back to code order gives A10.
  RunUntilWaiting("{Right}{AltO}{AltO}");
  EXPECT_EQ(ShownCode(), "A10");
  EXPECT_EQ(screen.Row(8), Padded(std::string(27, ' ') + "Ordinamento per Codice"));
  // Moves follow the order in force.
  RunUntilWaiting("{AltO}{Right}");
  // B20 is first by description and last by code, so Right reaches A10 only in description order.
  EXPECT_EQ(ShownCode(), "A10");
}

TEST_F(ArchiveTest, AltOOnAnEmptyCatalogueKeepsTheNotice) {
  Catalogue({});
  RunUntilWaiting("{AltO}");
  EXPECT_EQ(screen.Row(8), Padded(std::string(25, ' ') + "Ordinamento per Descrizione"));
  EXPECT_EQ(screen.Row(13), Framed("                Archivio Vuoto"));
}

TEST_F(ArchiveTest, AfterPrintingTheFirstProductIsShownAndAltMChangesIt) {
  TwoProducts();
  // This run stops at the question before printing; the next one answers it.
  RunUntilWaiting("{End}{AltS}");
  EXPECT_EQ(screen.Text(12, 18, 44), "║ Premere un tasto per iniziare la stampa  ║");
  RunUntilWaiting("{End}{AltS}{Enter}");
  EXPECT_EQ(ShownCode(), "A10");
  // Enter goes from the code to the description, where two Backspaces cut ZUPPA to ZUP before
  // MINESTRA is typed. That A10 changes and B20 does not shows that printing moved the current row
  // to the first product, although End had left it on the last.
  RunToEnd("{End}{AltS}{Enter}{AltM}{Enter}{Backspace}{Backspace}MINESTRA{CtrlEnter}{Esc}");
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPMINESTRA", 1500),
                                                  Product("B20", "ACQUA", 250)}));
}

TEST_F(ArchiveTest, EscInTheModifyFormLeavesTheProductUnchanged) {
  TwoProducts();
  RunUntilWaiting("{AltM}");
  EXPECT_EQ(screen.Row(7), Padded(std::string(35, ' ') + "Modifica"));
  // Both the code and the description are changed before Esc, so a form that stored each field as
  // it was left would be caught.
  RunUntilWaiting("{AltM}{Backspace}{Backspace}{Backspace}XYZ{Enter}NUOVA{Esc}");
  EXPECT_EQ(ShownCode(), "A10");
  EXPECT_EQ(ShownDescription(), "ZUPPA                    ");
  EXPECT_EQ(screen.Row(7), kBlankRow);
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 1500),
                                                  Product("B20", "ACQUA", 250)}));
}

TEST_F(ArchiveTest, ModifyRefusesTheCodesANewProductMayNotHave) {
  TwoProducts();
  RunUntilWaiting("{End}");
  const Page before = con.page(0);
  struct Case {
    const char* code_keys;
    std::string message;
  };
  const Case cases[] = {
      {"999", "Il codice 999 è Riservato"},
      {"12", "Il codice deve essere di 3 cifre!"},
      {"", "Il codice deve essere di 3 cifre!"},
      {"a10", "Il codice a10 è già presente"},
  };
  for (const Case& c : cases) {
    // B20 is shown last; its code is changed, and its price too.
    const std::string script =
        std::string("{End}{AltM}{Backspace}{Backspace}{Backspace}") + c.code_keys + "{Up}7{CtrlEnter}";
    // Up from the code goes round to the price, the last field, and the 7 is typed there.
    RunUntilWaiting(script);
    EXPECT_TRUE(BoxShows(11, c.message)) << c.message;
    EXPECT_TRUE(BoxShows(13, "Premere un tasto")) << c.message;
    RunUntilWaiting(script + "{Enter}");
    EXPECT_EQ(screen.Rows(), PageRows(before)) << c.message;
    EXPECT_TRUE(con.page(0) == before) << c.message << ": colours differ";
    // The price typed along with a refused code is dropped too: it stays 250. No case changes the
    // table, so it need not be made again for the next one.
    EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 1500),
                                                    Product("B20", "ACQUA", 250)}))
        << c.message;
  }
}

TEST_F(ArchiveTest, ModifyKeepsTheProductsOwnCodeAndTakesANewFreeOne) {
  TwoProducts();
  // Its own code, in either letter case, is no duplicate of itself.
  RunToEnd("{End}{AltM}{Up}{Backspace}{Backspace}{Backspace}300{CtrlEnter}"
           "{End}{AltM}{Backspace}{Backspace}{Backspace}b20{CtrlEnter}{Esc}");
  // The first pass turns 250 into 300 and leaves the code alone; the second changes nothing but
  // the case of the code, and the new spelling is what gets stored.
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 1500),
                                                  Product("b20", "ACQUA", 300)}));
  // A new free code is stored, and the product stays current where the code
  // put it: Right from there finds nothing after it.
  RunUntilWaiting("{AltM}{Backspace}{Backspace}{Backspace}C30{CtrlEnter}{Right}");
  EXPECT_EQ(ShownCode(), "C30");
  // The beep comes from Right: C30 sorts after b20, so the product has moved from first place to
  // last.
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"b20", "C30"}));
}

TEST_F(ArchiveTest, ModifyOfACodeHeldTwiceAsksForAnotherCode) {
  // Two products with one code, as an earlier version could leave them:
  // each is the other's duplicate, so a change must also mend the code.
  Catalogue({Product("A10", "ZUPPA", 1500), Product("A10", "ZUPPA", 1500)});
  // The code is left as it is and only the price is touched, but the other A10 is enough for a
  // refusal.
  RunUntilWaiting("{AltM}{Up}7{CtrlEnter}");
  EXPECT_TRUE(BoxShows(11, "Il codice A10 è già presente"));
  // The second Alt+M starts from the stored product, so the 7 typed before the refusal is gone and
  // the price stays 1500.
  RunToEnd("{AltM}{Up}7{CtrlEnter}{Enter}{AltM}{Backspace}{Backspace}{Backspace}A11{CtrlEnter}{Esc}");
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 1500),
                                                  Product("A11", "ZUPPA", 1500)}));
}

TEST_F(ArchiveTest, PriceNotInWholeLireIsNeverStored) {
  for (const char* typed : {"1.500", "2,50"}) {
    SCOPED_TRACE(typed);
    // The round before stored A10, which would make the same code a duplicate in this one.
    DeleteTableFile(kProductsFile);
    Catalogue({});
    const std::string script = std::string("{CtrlIns}A10{Enter}ACQUA{Enter}") + typed + "{CtrlEnter}";
    RunUntilWaiting(script);
    // Still in the price field, nothing stored.
    EXPECT_EQ(keys.shown_cursor().row, 14);
    EXPECT_EQ(screen.Row(7), Padded(std::string(32, ' ') + "Nuovo prodotto"));
    EXPECT_TRUE(Stored().empty());
    // Five Backspaces clear 1.500; 2,50 has four characters, so the last press meets an empty
    // field, and the count of beeps below shows that it makes no sound.
    RunUntilWaiting(script + "{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}1500{CtrlEnter}");
    EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ACQUA", 1500)}));
  }
  // One beep for each of the four runs that typed a refused price.
  EXPECT_EQ(Beeps(), 4);
}

TEST_F(ArchiveTest, WidePricesAreShownWholeAndChanged) {
  Catalogue({Product("A10", "CENA", 150000), Product("B20", "TUTTO", 2147483647)});
  RunUntilWaiting("");
  // 150,000 fills the seven columns exactly; the price of B20 needs 13 and runs on to the right.
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     : 150,000"));
  RunUntilWaiting("{Right}");
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     : 2,147,483,647"));
  // The form holds the price without separators, so six Backspaces clear 150000.
  RunToEnd("{AltM}{Up}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}175000{CtrlEnter}{Esc}");
  EXPECT_EQ(Stored()[0], Product("A10", "CENA", 175000));
  // Deleting the only wide one leaves no digit behind.
  DeleteTableFile(kProductsFile);
  // The lowest 32-bit price gives the longest text, 14 columns with its sign and separators, so
  // blanking seven would leave digits behind.
  Catalogue({Product("B20", "TUTTO", -2147483647 - 1)});
  RunUntilWaiting("{CtrlDel}S");
  EXPECT_EQ(screen.Row(14), Framed(" Prezzo     :"));
}

// A disk that fails while a new product is stored: the trap is asked, and
// after R the product is stored once and shown.
TEST_F(ArchiveTest, ADiskNotReadyWhileStoringIsAskedAboutAndTheProductStoredOnce) {
  TwoProducts();
  testing::FailingVfs disk;
  DeviceTrapScope scope(desk.retry, desk.trap);
  // As many retries as there are failures set below, so that the last attempt can succeed.
  fake_trap.retries_left = 3;
  // From the confirmation on, the first disk operation fails, and then
  // one in three.
  keys.on_key = [&](const std::string& k) {
    // The failures are set at the confirming key and not earlier, so that opening the archive and
    // filling in the form meet a working disk.
    if (key::Is(k, key::kCtrlEnter)) {
      disk.Reset();
      disk.fail_at = {1, 4, 7};
    }
  };
  RunUntilWaiting("{CtrlIns}C30{Enter}CAFFE{Enter}900{CtrlEnter}");
  // One question for each failure, so no failure was passed over and none was asked about twice.
  EXPECT_EQ(fake_trap.numbers, (std::vector<int>{failure::kDeviceIo, failure::kDeviceIo, failure::kDeviceIo}));
  EXPECT_EQ(ShownCode(), "C30");
  // An attempt cut short and repeated must not leave a second C30.
  EXPECT_EQ(Stored(), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 1500), Product("B20", "ACQUA", 250),
                                                  Product("C30", "CAFFE", 900)}));
}

TEST_F(ArchiveTest, MissingCatalogueOrIndexesAreMadeAndTheArchiveOpensEmpty) {
  // A missing file, and what a missing file used to turn into: a table
  // without indexes, which stopped the archive with 82 at every visit.
  for (bool table_without_indexes : {false, true}) {
    SCOPED_TRACE(table_without_indexes);
    DeleteTableFile(kProductsFile);
    // Opening the table under this name creates the file, and no index is added before it is
    // closed.
    if (table_without_indexes) Table(kProductsFile, kProductsTable, ProductLayout()).Close();
    RunUntilWaiting("");
    EXPECT_EQ(screen.Row(13), Framed("                Archivio Vuoto"));
    RunUntilWaiting("{CtrlIns}A10{Enter}ACQUA{Enter}1500{CtrlEnter}");
    // Read through both indexes, because a product stored with one of them missing would still
    // show up through the other.
    EXPECT_EQ(Stored(kCodeIndex), (std::vector<ProductRecord>{Product("A10", "ACQUA", 1500)}));
    EXPECT_EQ(Stored(kDescriptionIndex), (std::vector<ProductRecord>{Product("A10", "ACQUA", 1500)}));
    RunToEnd("{Esc}");
  }
}

}  // namespace
}  // namespace quilop
