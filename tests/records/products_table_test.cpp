/*
 * Exercises the product catalogue as a table on disk: how its two indexes are made and restored,
 * which codes are acceptable, and how one product is found among others. Tests fill the catalogue
 * through the fixture, open it with OpenProductsTable, select an index and check which record is
 * current. The selected index and the position are state of the open table, so the lookup tests
 * compare both before and after, or move away first.
 */
#include "records/products_table.h"

#include <string>
#include <vector>

#include "platform/storage/files.h"
#include "support/record_fixture.h"

namespace quilop {
namespace {

using testing::Product;

class ProductsTableTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  void Catalogue(const std::vector<ProductRecord>& products) { testing::MakeCatalogue(products); }
  // The list comes in the order of the index named, so comparing it checks that index as well as
  // the records.
  std::vector<ProductRecord> Stored(const char* index = kCodeIndex) {
    return testing::StoredProducts(index);
  }
};

TEST_F(ProductsTableTest, CreateMakesBothIndexesAndIsHarmlessTwice) {
  EXPECT_FALSE(FileNameExists(kProductsFile));
  // Codes and descriptions sort in opposite ways here, so one index cannot pass for the other.
  Catalogue({Product("B20", "ACQUA", 1), Product("A10", "ZUPPA", 2)});
  // Runs over a catalogue already filled: both products must still be there afterwards.
  CreateProductsTable(testing::NoRetry());
  EXPECT_EQ(Stored(kCodeIndex), (std::vector<ProductRecord>{Product("A10", "ZUPPA", 2),
                                                             Product("B20", "ACQUA", 1)}));
  EXPECT_EQ(Stored(kDescriptionIndex), (std::vector<ProductRecord>{Product("B20", "ACQUA", 1),
                                                                    Product("A10", "ZUPPA", 2)}));
  Table table = OpenProductsTable(testing::NoRetry());
  table.SelectIndex("descrizione");
  EXPECT_EQ(table.CurrentIndexName(), kDescriptionIndex);
}

TEST_F(ProductsTableTest, OpeningAMissingOrEmptyCatalogueMakesItWithBothIndexes) {
  for (bool empty_file : {false, true}) {
    SCOPED_TRACE(empty_file);
    // Clears what the previous pass stored, so the second pass really starts from a file of zero
    // bytes.
    DeleteTableFile(kProductsFile);
    if (empty_file) testing::WriteFile(kProductsFile, "");
    {
      Table table = OpenProductsTable(testing::NoRetry());
      table.SelectIndex(kCodeIndex);  // no kIndexNotFound
      EXPECT_TRUE(table.Eof());
      table.Insert(ProductToRow(Product("A10", "ACQUA", 1000)));
    }
    // Both indexes are in the file, not only in that one open.
    Table again(kProductsFile, kProductsTable, ProductLayout());
    // Opened without OpenProductsTable, which would put back a missing index and hide that it was
    // never stored.
    again.SelectIndex(kDescriptionIndex);
    again.SelectIndex(kCodeIndex);
    EXPECT_EQ(ProductFromRow(again.Retrieve()), Product("A10", "ACQUA", 1000));
  }
}

TEST_F(ProductsTableTest, ACatalogueThatLostItsIndexesGetsThemBackWithEveryProduct) {
  {
    // A table built directly gets its columns but no index, which leaves the catalogue in the
    // state to be repaired.
    Table bare(kProductsFile, kProductsTable, ProductLayout());
    bare.Insert(ProductToRow(Product("B20", "ACQUA", 1)));
    bare.Insert(ProductToRow(Product("A10", "ZUPPA", 2)));
  }
  Table table = OpenProductsTable(testing::NoRetry());
  table.SelectIndex(kCodeIndex);
  // B20 went in first, so finding A10 at the front shows that the rebuilt index covers the rows
  // already stored.
  EXPECT_EQ(ProductFromRow(table.Retrieve()), Product("A10", "ZUPPA", 2));
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(ProductsTableTest, ClearProductBlanksEveryField) {
  ProductRecord p = Product("A10", "PANE", 1500);
  ClearProduct(p);
  EXPECT_EQ(p.codice.Str(), "   ");
  EXPECT_EQ(p.descrizione.Str(), std::string(25, ' '));
  EXPECT_EQ(p.prezzo, 0);
}

TEST_F(ProductsTableTest, CodeRulesInTheirOrder) {
  struct Case {
    const char* code;
    CodeProblem problem;
  };
  // Trailing blanks do not count towards the length but leading and inner ones do: "12" is short,
  // while " 12" and "9 9" pass. Only the exact "999" is reserved; "99" is merely short.
  const Case cases[] = {
      {"999", CodeProblem::kReserved}, {"12", CodeProblem::kShort}, {"", CodeProblem::kShort},
      {"9", CodeProblem::kShort},      {"99", CodeProblem::kShort}, {" 12", CodeProblem::kNone},
      {"AB1", CodeProblem::kNone},     {"9 9", CodeProblem::kNone}, {"a99", CodeProblem::kNone},
      {" 99", CodeProblem::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckCodeRules(Product(c.code, "", 0)), c.problem) << '\'' << c.code << '\'';
}

TEST_F(ProductsTableTest, CodeExistsIgnoresCaseAndKeepsOrderAndPosition) {
  Catalogue({Product("A10", "ZUPPA", 1), Product("B20", "ACQUA", 2), Product("C30", "MELA", 3)});
  struct Case {
    const char* code;
    bool present;
  };
  // "C3" and "A1" only begin a stored code, and a match on the beginning is not enough.
  const Case cases[] = {{"A10", true}, {"a10", true}, {"c30", true},  {"C3", false},
                        {"A1", false}, {"D40", false}, {" 10", false}};
  for (const char* order : {kCodeIndex, kDescriptionIndex}) {
    for (const Case& c : cases) {
      Table table = OpenProductsTable(testing::NoRetry());
      table.SelectIndex(order);
      // Away from the first record, a lookup that rewinds the table would be noticed. The second
      // product is B20 by code but C30 by description (ACQUA, MELA, ZUPPA).
      table.MoveNext();  // the second product in this order
      const Row current = table.Retrieve();
      EXPECT_EQ(CodeExists(table, c.code), c.present) << c.code << " by " << order;
      EXPECT_EQ(table.CurrentIndexName(), order) << c.code;
      ASSERT_TRUE(table.HasCurrent()) << c.code;
      EXPECT_EQ(table.Retrieve(), current) << c.code << " by " << order;
    }
  }
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(ProductsTableTest, ProductBeingChangedIsNoDuplicateOfItself) {
  Catalogue({Product("A10", "ZUPPA", 1), Product("B20", "ACQUA", 2), Product("B20", "ACQUA", 2)});
  const ProductRecord a10 = Product("A10", "ZUPPA", 1);
  const ProductRecord b20 = Product("B20", "ACQUA", 2);
  struct Case {
    const char* code;
    const ProductRecord* changing;
    bool present;
  };
  // The product being changed is left out of the search once. A10 then has no other holder, in
  // either case of letters, whereas B20 is stored twice and one copy remains to clash.
  const Case cases[] = {
      {"A10", &a10, false}, {"a10", &a10, false}, {"A10", nullptr, true},
      {"B20", &a10, true},  {"C30", &a10, false},
      // Its identical twin is another product all the same.
      {"B20", &b20, true},
  };
  for (const Case& c : cases) {
    Table table = OpenProductsTable(testing::NoRetry());
    table.SelectIndex(kCodeIndex);
    EXPECT_EQ(CodeExists(table, c.code, c.changing), c.present)
        << c.code << " changing " << (c.changing ? c.changing->codice.Str() : "nothing");
    EXPECT_EQ(ProductFromRow(table.Retrieve()), a10) << c.code;
  }
}

TEST_F(ProductsTableTest, SeekProductFindsTheVeryRecordAmongEqualKeys) {
  // Neither key singles out a record: three products share C30 and four share PANE. The seek has
  // to go on through the equal keys and compare the whole record, price included.
  const std::vector<ProductRecord> products = {
      Product("A10", "PANE", 1), Product("B20", "PANE", 2), Product("C30", "PANE", 3),
      Product("C30", "PANE", 4), Product("C30", "VINO", 4)};
  Catalogue(products);
  for (const char* order : {kCodeIndex, kDescriptionIndex}) {
    Table table = OpenProductsTable(testing::NoRetry());
    table.SelectIndex(order);
    for (const ProductRecord& p : products) {
      // Starts each seek from the far end, so that a record already current is not mistaken for
      // one found; only the VINO product is last in both orders.
      table.MoveLast();
      EXPECT_TRUE(SeekProduct(table, p)) << p.codice.Str() << p.prezzo;
      EXPECT_EQ(ProductFromRow(table.Retrieve()), p) << p.codice.Str() << p.prezzo;
    }
    // A product no longer there: the first record rather than none.
    table.MoveLast();
    // Code and description match a stored product and only the price differs, which is enough to
    // make the seek fail.
    EXPECT_FALSE(SeekProduct(table, Product("B20", "PANE", 99)));
    EXPECT_EQ(ProductFromRow(table.Retrieve()), products[0]);
  }
}

}  // namespace
}  // namespace quilop
