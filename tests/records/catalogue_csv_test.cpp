/*
 * Checks the way a catalogue travels between the products table and a CSV file. Export goes from
 * table to text; import goes the other way in two steps: ReadCatalogueCsv turns bytes into product
 * records and a list of problems without needing a table, then ImportCatalogue applies the records
 * to an open one. Tests of the format therefore compare records or problem texts, while tests of
 * the import first make a catalogue and read it back afterwards. Descriptions inside the records
 * are code page 437 bytes, so a letter such as à is written \x85 in a record and \xC3\xA0 in UTF-8
 * text.
 */
#include "records/catalogue_csv.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "records/products_table.h"
#include "support/record_fixture.h"
#include "support/failing_vfs.h"

namespace quilop {
namespace {

using testing::Product;

class CatalogueCsvTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so no test finds the catalogue of the one
  // before; a test that needs a table has to make it first.
  testing::TempFolder folder;

  static std::string Exported(char separator) {
    std::string out;
    // The writer hands its bytes to this lambda, which holds a reference to out; out is declared
    // first so that it outlives the writer.
    csv::Writer w(separator, [&out](std::string_view bytes) { out += bytes; });
    Table products = OpenProductsTable(testing::NoRetry());
    WriteCatalogueCsv(products, w);
    // Flush must come before the return, or bytes the writer still holds could be absent from the
    // result.
    w.Flush();
    return out;
  }
  static ImportCount Import(const std::vector<ProductRecord>& rows, bool replace) {
    // The table is opened for this call alone and closed on return, so what a test reads
    // afterwards comes from what was stored and not from this handle.
    Table products = OpenProductsTable(testing::NoRetry());
    return ImportCatalogue(products, rows, replace);
  }
  // The problems of a file, one "line: why" each.
  static std::vector<std::string> Problems(const std::string& bytes) {
    std::vector<std::string> out;
    for (const RowProblem& p : ReadCatalogueCsv(bytes).problems) out.push_back(std::to_string(p.line) + ": " + p.why);
    return out;
  }
};

// Products that each test a corner of the format: a separator and quotes
// in a text, a code with a leading blank, a formula-like description, code
// page 437 letters, an empty description, the extremes of a price.
std::vector<ProductRecord> Awkward() {
  // The lowest price is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int,
  // so the plain literal would have a wider type and be refused inside these braces as narrowing.
  return {
      Product("001", "Panino con salamella", 5000),
      Product(" 12", "Pasta, \"fagioli\"", 1500),
      Product("a10", "=SOMMA(A1)", 0),
      Product("B01", "Bab\x85 al rum", 3500),  // à
      Product("C02", "-20% sconto", -500),
      Product("D;1", "", 2147483647),
      Product("E'1", "  rientrato", -2147483647 - 1),
  };
}

// Runs once for each separator, as the quoting depends on it: "Pasta, ..." holds a comma and "D;1"
// a semicolon, so each pass has a text that contains the separator itself.
TEST_F(CatalogueCsvTest, ExportThenImportGivesTheSameCatalogue) {
  for (char separator : {',', ';'}) {
    SCOPED_TRACE(separator);
    // The second pass would otherwise begin with the table the first one left behind.
    DeleteTableFile(kProductsFile);
    testing::MakeCatalogue(Awkward());
    const std::vector<ProductRecord> before = testing::StoredProducts();
    const std::string csv = Exported(separator);

    const CatalogueFile file = ReadCatalogueCsv(csv);
    // The message after << is evaluated only when the assertion fails, that is when problems is
    // not empty, so taking element 0 is valid there.
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].line << ": " << file.problems[0].why;
    EXPECT_EQ(file.products, before);  // in the archive's order by code

    // Into the same catalogue: nothing to do. Into an empty one: the same.
    const ImportCount again = Import(file.products, false);
    // Seven is the number of products in Awkward(). A field altered on the way out or back would
    // move its product from unchanged to changed.
    EXPECT_EQ(again.unchanged, 7);
    EXPECT_FALSE(again.Changes());
    DeleteTableFile(kProductsFile);
    CreateProductsTable(testing::NoRetry());
    // With replace set and an empty table there is nothing to remove, so the seven rows all count
    // as added.
    EXPECT_EQ(Import(file.products, true).added, 7);
    EXPECT_EQ(testing::StoredProducts(), before);
    // Comparing the bytes of a second export also catches a difference in order or quoting that
    // equal records would not show.
    EXPECT_EQ(Exported(separator), csv);
  }
}

// The products are inserted with B01 first, yet " 12" is expected first because the export follows
// the code order. Its leading blank puts it in quotes, inner quotes are doubled, and the two
// commas ending each row are the empty REPARTO and PORZIONI.
TEST_F(CatalogueCsvTest, HeadingAndRowsAreUtf8TextsWithoutTrailingBlanks) {
  testing::MakeCatalogue({Product("B01", "Bab\x85 al rum", 3500), Product(" 12", "Pasta, \"fagioli\"", 1500)});
  EXPECT_EQ(Exported(','),
            "CODICE,DESCRIZIONE,PREZZO,REPARTO,PORZIONI\r\n"
            "\" 12\",\"Pasta, \"\"fagioli\"\"\",1500,,\r\n"
            "B01,Bab\xC3\xA0 al rum,3500,,\r\n");
}

TEST_F(CatalogueCsvTest, AFileWrittenByASpreadsheetImportsRight) {
  // Excel set up for Italian: a byte order mark, semicolons, CR LF, every
  // text in quotes, columns in its own order with one more, empty rows.
  const std::string file =
      "\xEF\xBB\xBF\"Prezzo\";\"Note\";\"Descrizione\";\"Codice\"\r\n"
      "\"1 500\";\"\";\"Pasta, \"\"fagioli\"\" e cozze\";\"001\"\r\n"
      ";;;\r\n"
      "\"3500\";\"dolce\";\"Bab\xC3\xA0 al rum\";\"b01\"\r\n"
      "\r\n"
      "0;;\"Caff\xC3\xA8\";\"C 1\"\r\n";
  // Columns are found by their heading, so PREZZO may come first and Note is ignored. "1 500" is
  // read as 1500, the rows ";;;" and the blank one are skipped without a problem, and "b01" keeps
  // its small letter.
  const CatalogueFile read = ReadCatalogueCsv(file);
  ASSERT_TRUE(read.problems.empty()) << read.problems[0].why;
  EXPECT_EQ(read.products, (std::vector<ProductRecord>{Product("001", "Pasta, \"fagioli\" e cozze", 1500),
                                                       Product("b01", "Bab\x85 al rum", 3500),
                                                       Product("C 1", "Caff\x8a", 0)}));
}

TEST_F(CatalogueCsvTest, CodePage437AndUtf8FilesGiveTheSameProducts) {
  const std::vector<ProductRecord> expected = {Product("019", "Caff\x8a corretto", 1000)};
  // An old DOS editor; a modern one with and without the byte order mark.
  for (const std::string& file : {std::string("CODICE,DESCRIZIONE,PREZZO\r\n019,Caff\x8a corretto,1000\r\n"),
                                  std::string("CODICE,DESCRIZIONE,PREZZO\n019,Caff\xC3\xA8 corretto,1000\n"),
                                  std::string("\xEF\xBB\xBF" "CODICE,DESCRIZIONE,PREZZO\n019,Caff\xC3\xA8 corretto,1000\n")}) {
    // In the first file the byte 8A stands alone after an f, which is not valid UTF-8, so the text
    // is taken as code page 437. The other two hold C3 A8, which becomes the same 8A in the
    // record.
    const CatalogueFile read = ReadCatalogueCsv(file);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.products, expected);
  }
  // Excel on Windows writes "CSV" in Windows' character set, whose è is
  // code page 437's Φ, a character the product form never types; so is a
  // degree sign, in any file.
  EXPECT_EQ(Problems("CODICE;DESCRIZIONE;PREZZO\r\n019;Caff\xE8;1000\r\n"),
            (std::vector<std::string>{"2: la descrizione contiene «Φ», che il modulo del prodotto non scrive (il "
                                      "file non è UTF-8: se viene da Excel, salvarlo come \"CSV UTF-8\")"}));
  // This file is valid UTF-8, so the refusal comes without the advice about saving as UTF-8 that
  // the Φ case above carries.
  EXPECT_EQ(Problems("CODICE,DESCRIZIONE,PREZZO\n013,Vino 12\xC2\xB0,2000\n"),
            (std::vector<std::string>{"2: la descrizione contiene «°», che il modulo del prodotto non scrive"}));
  // A byte order mark promises UTF-8: a code page 437 byte after it is no
  // character.
  EXPECT_EQ(Problems("\xEF\xBB\xBF" "CODICE,DESCRIZIONE,PREZZO\n019,Caff\x8a,1000\n"),
            (std::vector<std::string>{"2: descrizione: testo che non è UTF-8 valido"}));
}

TEST_F(CatalogueCsvTest, WindowsSignsThatCodePage437ReadsAsOtherLettersAreRefusedWithTheRow) {
  // Excel on Windows saves ’ € – £ as bytes that code page 437 reads as
  // Æ Ç û ú: accepted, the catalogue would sell "Vino dellÆanno". Nothing
  // in the bytes tells the two apart, so the row is refused with the advice.
  const std::string hint = " (il file non è UTF-8: se viene da Excel, salvarlo come \"CSV UTF-8\")";
  EXPECT_EQ(Problems("CODICE;DESCRIZIONE;PREZZO\r\n"
                     "001;Vino dell\x92" "anno;1500\r\n"
                     "002;Menu \x80 5;5000\r\n"
                     "003;Pane \x96 olio;800\r\n"
                     "004;T\x8a inglese \xA3;900\r\n"
                     "\x93" "05;\x93" "Speciale\x94;100\r\n"),
            (std::vector<std::string>{
                "2: la descrizione contiene «Æ», che in un file scritto da Windows è «’»" + hint,
                "3: la descrizione contiene «Ç», che in un file scritto da Windows è «€»" + hint,
                "4: la descrizione contiene «û», che in un file scritto da Windows è «–»" + hint,
                "5: la descrizione contiene «ú», che in un file scritto da Windows è «£»" + hint,
                "6: il codice contiene «ô», che in un file scritto da Windows è «“»" + hint +
                    "; la descrizione contiene «ô», che in un file scritto da Windows è «“»" + hint}));
  // A byte Windows' character set does not have (ì, 0x8D) shows the file is
  // code page 437: then Æ is Æ.
  const CatalogueFile dos = ReadCatalogueCsv("CODICE,DESCRIZIONE,PREZZO\r\n001,Pasta all'Ischi\x8d" "ana,1500\r\n"
                                             "002,Dessert \x92" "ble,900\r\n");
  // The 8D is in the first row and the 92 in the second, so the evidence found in one row decides
  // for the whole file.
  EXPECT_TRUE(dos.problems.empty());
  EXPECT_EQ(dos.products, (std::vector<ProductRecord>{Product("001", "Pasta all'Ischi\x8d" "ana", 1500),
                                                      Product("002", "Dessert \x92" "ble", 900)}));
  // In UTF-8 the signs are what they are: € and ’ are not in code page 437
  // and are refused, £ is and comes in as itself.
  EXPECT_EQ(Problems("CODICE,DESCRIZIONE,PREZZO\n001,Vino dell\xE2\x80\x99" "anno,1500\n"
                     "002,Menu \xE2\x82\xAC 5,5000\n"),
            (std::vector<std::string>{
                "2: descrizione: il carattere «’» non c'è nel code page 437 della cassa",
                "3: descrizione: il carattere «€» non c'è nel code page 437 della cassa"}));
  // The pound sign is C2 A3 in UTF-8 and 9C in code page 437, and is accepted here; the bare byte
  // A3 was refused above because that file was not UTF-8.
  const CatalogueFile pound = ReadCatalogueCsv("CODICE,DESCRIZIONE,PREZZO\n004,T\xC3\xA8 inglese \xC2\xA3,900\n");
  EXPECT_TRUE(pound.problems.empty());
  EXPECT_EQ(pound.products, (std::vector<ProductRecord>{Product("004", "T\x8a inglese \x9c", 900)}));
}

TEST_F(CatalogueCsvTest, EveryBadRowIsToldWithItsLineAndWhy) {
  // The numbers on the right are lines of the file, not rows: the quoted line break makes one row
  // span 20 and 21, it is reported at 20, and the next row is 22. A01 clashes with a01 because
  // codes are compared without regard to case, and the first one is kept.
  const std::string file =
      "CODICE,DESCRIZIONE,PREZZO\n"                                  // 1
      "001,Panino,5000\n"                                            // 2 good
      "999,Chiusura,100\n"                                           // 3
      "12,Corto,100\n"                                               // 4 a spreadsheet's 012
      "AB ,Corto,100\n"                                              // 5
      "a01,Uno,100\n"                                                // 6 good
      "A01,Doppio,100\n"                                             // 7
      "002,Birra,1.500\n"                                            // 8
      "003,Vino,\"2,50\"\n"                                          // 9
      "004,Descrizione lunga ventisei,100\n"                         // 10
      "005,Senza prezzo,\n"                                          // 11
      "006,Troppo caro,2147483648\n"                                 // 12
      ",Senza codice,100\n"                                          // 13
      "ABCD,Lungo,100\n"                                             // 14
      "som,Libera,100\n"                                             // 15
      "\"\xE2\x82\xAC\",Euro,100\n"                                  // 16
      "007,Euro \xE2\x82\xAC,100\n"                                  // 17
      "008,Pasta, fagioli,1500\n"                                    // 18
      "\"\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\",Cornice,100\n"       // 19 box drawing: no key types it
      "\"009\",\"a capo\nin mezzo\",100\n"                           // 20-21
      "999,Descrizione lunga ventisei,1.5\n";                        // 22 three reasons
  EXPECT_EQ(Problems(file),
            (std::vector<std::string>{
                "3: Il codice 999 è Riservato",
                "4: Il codice deve essere di 3 cifre! (il foglio di calcolo toglie gli zeri davanti: formattare "
                "la colonna CODICE come testo)",
                "5: Il codice deve essere di 3 cifre!",
                "7: il codice «A01» è già alla riga 6",
                "8: il prezzo «1.500» non è in lire intere: solo cifre, senza punti né virgole (1500, non 1.500)",
                "9: il prezzo «2,50» non è in lire intere: solo cifre, senza punti né virgole (1500, non 1.500)",
                "10: la descrizione ha 26 caratteri, al massimo 25",
                "11: manca il prezzo (0 per un prodotto gratuito)",
                "12: il prezzo «2147483648» è fuori dai limiti (al massimo 2147483647)",
                "13: manca il codice",
                "14: il codice «ABCD» ha 4 caratteri, al massimo 3",
                "15: il codice «som» è quello delle righe libere della cassa",
                "16: codice: il carattere «€» non c'è nel code page 437 della cassa",
                "17: descrizione: il carattere «€» non c'è nel code page 437 della cassa",
                "18: la riga ha 4 campi e l'intestazione 3: un testo che contiene «,» va tra virgolette; il prezzo "
                "« fagioli» non è in lire intere: solo cifre, senza punti né virgole (1500, non 1.500)",
                "19: il codice «═══» contiene «═», che alla cassa non si digita",
                "20: la descrizione contiene un carattere di controllo (una tabulazione, un a capo...)",
                "22: Il codice 999 è Riservato; la descrizione ha 26 caratteri, al massimo 25; il prezzo «1.5» non "
                "è in lire intere: solo cifre, senza punti né virgole (1500, non 1.500)",
            }));
  // A file with bad rows yields its good rows too, but the tool imports
  // nothing unless there are no problems.
  EXPECT_EQ(ReadCatalogueCsv(file).products.size(), 2u);
}

TEST_F(CatalogueCsvTest, AHeadingThatIsNotRightRefusesTheWholeFile) {
  struct Case {
    std::string file;
    std::string problem;
  } cases[] = {
      {"CODICE,PREZZO\n001,100\n", "1: manca la colonna DESCRIZIONE nell'intestazione"},
      {"Codice\n001\n", "1: mancano le colonne DESCRIZIONE e PREZZO nell'intestazione"},
      {"001,Panino,5000\n", "1: la prima riga deve essere l'intestazione, con le colonne CODICE, DESCRIZIONE e PREZZO"},
      {"codice,prezzo,descrizione,PREZZO\n", "1: la colonna PREZZO compare due volte nell'intestazione"},
      {"\n\n", "1: il file non contiene nulla: ci vuole l'intestazione CODICE, DESCRIZIONE, PREZZO e una riga per "
               "prodotto"},
      {"\r\nCODICE;DESCRIZIONE;PREZZO\r\n;;\r\n", "2: il file ha l'intestazione ma nessun prodotto"},
      {"CODICE,DESCRIZIONE,PREZZO\n001,\"Panino,5000\n", "2: virgolette aperte e mai chiuse (fino alla fine del file)"},
      {"CODICE,DESCRIZIONE,PREZZO\n001,\"Panino\" grande,5000\n",
       "2: testo dopo le virgolette che chiudono un campo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Exactly one problem is expected, so a bad heading must not bring a string of complaints
    // about the rows below it.
    EXPECT_EQ(Problems(c.file), std::vector<std::string>{c.problem});
  }
  // English names serve as well.
  EXPECT_TRUE(ReadCatalogueCsv("code,description,price\n001,Panino,5000\n").problems.empty());
}

TEST_F(CatalogueCsvTest, ImportAddsNewCodesChangesKnownOnesAndKeepsTheRest) {
  testing::MakeCatalogue({Product("001", "Panino", 5000), Product("A10", "Birra", 3000), Product("Z99", "Resto", 1)});
  const std::vector<ProductRecord> rows = {Product("001", "Panino", 5000), Product("a10", "Birra media", 3500),
                                           Product("B20", "Vino", 2000)};
  {
    // The inner block closes this table before the checks below open the file again.
    Table products = OpenProductsTable(testing::NoRetry());
    // 001 is identical and so unchanged, a10 matches the stored A10 despite the case and so is
    // changed, and B20 is new. Z99 is not in the rows and is in none of the three counts.
    const ImportCount plan = PlanImport(products, rows, false);
    EXPECT_EQ(plan.added, 1);
    EXPECT_EQ(plan.changed, 1);
    EXPECT_EQ(plan.unchanged, 1);
  }
  EXPECT_EQ(testing::StoredProducts().size(), 3u);  // the plan changed nothing
  const ImportCount done = Import(rows, false);
  EXPECT_EQ(done.added, 1);
  EXPECT_EQ(done.changed, 1);
  // The changed product takes the file's spelling of its code, a10 in place of A10, and Z99 stays
  // because replace was false.
  EXPECT_EQ(testing::StoredProducts(),
            (std::vector<ProductRecord>{Product("001", "Panino", 5000), Product("a10", "Birra media", 3500),
                                        Product("B20", "Vino", 2000), Product("Z99", "Resto", 1)}));

  // The catalogue holds four products by now (001, a10, B20, Z99) and none is in the new rows, so
  // with replace set all four go.
  const ImportCount replaced = Import({Product("C01", "Solo", 10)}, true);
  EXPECT_EQ(replaced.removed, 4);
  EXPECT_EQ(replaced.added, 1);
  EXPECT_EQ(testing::StoredProducts(), std::vector<ProductRecord>{Product("C01", "Solo", 10)});
}

TEST_F(CatalogueCsvTest, ACodeTheCatalogueHoldsTwiceEndsUpOnceAsTheFileSaysIt) {
  testing::MakeCatalogue({Product("A10", "Vecchia", 1), Product("a10", "Gemella", 2), Product("B01", "Altro", 3)});
  const ImportCount done = Import({Product("A10", "Nuova", 5)}, false);
  // The two stored products differ only in the case of the code. One row of the file counts as a
  // single change, and the surplus product is counted apart in twins_removed.
  EXPECT_EQ(done.changed, 1);
  EXPECT_EQ(done.twins_removed, 1);
  EXPECT_EQ(testing::StoredProducts(),
            (std::vector<ProductRecord>{Product("A10", "Nuova", 5), Product("B01", "Altro", 3)}));
}

TEST_F(CatalogueCsvTest, ADiskFailingAnywhereInTheImportLeavesTheCatalogueAsItWas) {
  testing::MakeCatalogue({Product("001", "Panino", 5000), Product("002", "Birra", 3000)});
  // The raw bytes of the file are kept so that each pass of the loop can start from exactly the
  // same catalogue.
  const std::string before = ReadWholeFile(kProductsFile);
  const std::vector<ProductRecord> old_products = testing::StoredProducts();
  std::vector<ProductRecord> rows;
  // Codes run from N10 to N59, always three characters. With 001 changed below and 002 left out, a
  // replacing import adds, changes and removes in the same run.
  for (int i = 0; i < 50; ++i) rows.push_back(Product("N" + std::to_string(10 + i), "Nuovo", i));
  rows.push_back(Product("001", "Panino grande", 6000));

  int operations = 0;
  {
    // A first run with no failure set counts the disk operations of a whole import, the opening of
    // the table included. This gives the loop its upper bound.
    testing::FailingVfs disk;
    Import(rows, true);
    operations = disk.operations;
  }
  // Without this check a count of zero would let the loop below pass having tried nothing.
  ASSERT_GT(operations, 3);
  int failed = 0;
  for (int n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    // The counting run and each pass that succeeds leave the new catalogue behind, so the old one
    // is put back before the next try.
    DeleteTableFile(kProductsFile);
    testing::WriteFile(kProductsFile, before);
    bool threw = false;
    {
      testing::FailingVfs disk;
      // Pass n makes the nth operation fail, so between them the passes try a failure at each step
      // of the import.
      disk.fail_at = {n};
      try {
        Import(rows, true);
      } catch (const Failure&) {
        threw = true;
      }
    }
    // Read only after the block has ended the failing disk, so that the check itself cannot meet a
    // failure.
    const std::vector<ProductRecord> after = testing::StoredProducts();
    if (threw) {
      ++failed;
      EXPECT_EQ(after, old_products);
    } else {
      // An import that did not throw must be complete: 51 products, against the 2 of the old
      // catalogue, so a half-done import would show here.
      EXPECT_EQ(after.size(), rows.size());  // a failure SQLite could get past
    }
  }
  // At least one pass must have thrown, or the comparison with the old products would never have
  // been made.
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace quilop
