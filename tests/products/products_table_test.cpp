/*
 * Checks the products table and the helpers around it: creating it with its two indexes, clearing
 * a record, the rules for a code, and finding a product by code or by its whole record. Tests that
 * need stored products fill the table through Catalogue and read it back in index order through
 * Stored. CodeExists is also tested for what it must leave alone, namely the selected index, the
 * current row and the console's pages.
 */
#include "products/products_table.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "products/products_fixture.h"

namespace quilop {
namespace {

using testing::Product;

class ProductsTableTest : public testing::ProductsTest {};

TEST_F(ProductsTableTest, CreateMakesBothIndexesAndIsHarmlessTwice) {
  EXPECT_FALSE(FileNameExists(kProductsFile));
  Catalogue({Product("B20", "ACQUA", 1), Product("A10", "ZUPPA", 2)});
  // Catalogue has already created the table, so this is the second call; the rows read below show
  // that it kept them. Codes and descriptions sort in opposite ways here, so the two indexes
  // cannot be confused.
  CreateProductsTable();
  EXPECT_EQ(Stored(kCodeIndex), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 2),
                                                             Product("B20", "ACQUA", 1)}));
  EXPECT_EQ(Stored(kDescriptionIndex), (std::vector<ProductRecord>{Product("B20", "ACQUA", 1),
                                                                    Product("A10", "ZUPPA", 2)}));
  Table table = OpenProductsTable();
  table.SelectIndex("descrizione");
  EXPECT_EQ(table.CurrentIndexName(), kDescriptionIndex);
}

// The text fields keep their full width, 3 and 25 blanks, instead of becoming empty.
TEST_F(ProductsTableTest, ClearProductBlanksEveryField) {
  ProductRecord p = Product("A10", "PANE", 1500);
  ClearProduct(p);
  EXPECT_EQ(p.codice.Str(), "   ");
  EXPECT_EQ(p.descrizione.Str(), std::string(25, ' '));
  EXPECT_EQ(p.prezzo, 0);
}

TEST_F(ProductsTableTest, CodeRulesInTheirOrder) {
  const std::string reserved = "Il codice 999 è Riservato"_cp;
  const std::string short_code = "Il codice deve essere di 3 cifre!";
  struct Case {
    const char* code;
    std::string message;
  };
  // 999 has three characters and would pass the length rule, so it needs its own message. A blank
  // in front or in the middle counts as a character: "12" is refused, but " 12" and "9 9" pass.
  // Letters are accepted too, whatever "cifre" in the message says.
  const Case cases[] = {
      {"999", reserved}, {"12", short_code}, {"", short_code},  {"9", short_code},
      {"99", short_code}, {" 12", ""},       {"AB1", ""},       {"9 9", ""},
      {"a99", ""},        {" 99", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodeRuleMessage(Product(c.code, "", 0)), c.message) << '\'' << c.code << '\'';
}

TEST_F(ProductsTableTest, CodeExistsTellsTheUserAndKeepsOrderAndPosition) {
  Catalogue({Product("A10", "ZUPPA", 1), Product("B20", "ACQUA", 2), Product("C30", "MELA", 3)});
  struct Case {
    const char* code;
    bool present;
  };
  // The search ignores letter case, but a shorter code such as "C3" must not match C30.
  const Case cases[] = {{"A10", true}, {"a10", true}, {"c30", true},  {"C3", false},
                        {"A1", false}, {"D40", false}, {" 10", false}};
  for (const char* order : {kCodeIndex, kDescriptionIndex}) {
    for (const Case& c : cases) {
      Table table = OpenProductsTable();
      table.SelectIndex(order);
      // Starting away from the first row shows whether the position is really restored: a table
      // merely put back at its start would fail the comparison with current.
      table.MoveNext();  // the second product in this order
      const Row current = table.Retrieve();

      // Pages 1 and 2 hold screens saved by others; the box must leave them.
      con.SetColors(15, 0);
      con.ClearWindow();
      con.MoveCursor(1, 1);
      con.PutText("page one");
      con.CopyPage(0, 1);
      con.PutText(" and two");
      con.CopyPage(0, 2);
      con.MoveCursor(1, 1);
      con.PutText("the archive screen");
      const Page page0 = con.page(0), page1 = con.page(1), page2 = con.page(2);
      con.SetColors(0, 7);

      // Description and price differ from every stored product, so only the code can make a match.
      const ProductRecord typed = Product(c.code, "NUOVO", 9);
      // A code that is present is tried twice. The first call runs out of keys while the box
      // waits, and the exception leaves the box on the screen to be examined. Page, index and row
      // are then set up again, because that call never finished, and "x" answers the box in the
      // second call.
      if (c.present) {
        keys.Type("");
        EXPECT_THROW(CodeExists(desk, table, typed), ScriptExhausted);
        EXPECT_NE(screen.Row(11).find("Il codice " + PadRight(c.code, 3) + " è già presente"),
                  std::string::npos)
            << c.code;
        EXPECT_NE(screen.Row(13).find("Premere un tasto"), std::string::npos);
        // Background 7 and foreground 0 make 0x70.
        EXPECT_EQ(con.ScreenColor(11, 40), 0x70);
        con.Restore(page0);
        table.SelectIndex(order);
        table.MoveNext();
        keys.Type("x");
      }
      // For an absent code no key was typed, so a box shown by mistake would end in
      // ScriptExhausted.
      EXPECT_EQ(CodeExists(desk, table, typed), c.present) << c.code << " by " << order;
      EXPECT_EQ(keys.KeysLeft(), 0u) << c.code;
      EXPECT_EQ(table.CurrentIndexName(), order) << c.code;
      ASSERT_TRUE(table.HasCurrent()) << c.code;
      EXPECT_EQ(table.Retrieve(), current) << c.code << " by " << order;
      EXPECT_TRUE(con.page(0) == page0) << c.code;
      EXPECT_TRUE(con.page(1) == page1) << c.code;
      EXPECT_TRUE(con.page(2) == page2) << c.code;
    }
  }
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(ProductsTableTest, SeekProductFindsTheVeryRecordAmongEqualKeys) {
  // Each field is needed to tell some pair apart: the third and fourth differ only in price, the
  // last two only in description, the first two in code and price.
  const std::vector<ProductRecord> products = {
      Product("A10", "PANE", 1), Product("B20", "PANE", 2), Product("C30", "PANE", 3),
      Product("C30", "PANE", 4), Product("C30", "VINO", 4)};
  Catalogue(products);
  for (const char* order : {kCodeIndex, kDescriptionIndex}) {
    Table table = OpenProductsTable();
    table.SelectIndex(order);
    for (const ProductRecord& p : products) {
      // Starting from the last row shows that the search does not depend on where the table stood.
      table.MoveLast();
      EXPECT_TRUE(SeekProduct(table, p)) << p.codice.Str() << p.prezzo;
      EXPECT_EQ(ProductFromRow(table.Retrieve()), p) << p.codice.Str() << p.prezzo;
    }
    // A product no longer there: the first record rather than none.
    table.MoveLast();
    // Code and description exist together, but not with price 99. A10 comes first in both orders:
    // it has the lowest code, and it was inserted first among the products named PANE.
    EXPECT_FALSE(SeekProduct(table, Product("B20", "PANE", 99)));
    EXPECT_EQ(ProductFromRow(table.Retrieve()), products[0]);
  }
}

}  // namespace
}  // namespace quilop
