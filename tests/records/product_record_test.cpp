/*
 * Pins the two forms a product takes outside its record: 32 stored bytes and a row of three
 * columns. Each encoding is compared with bytes written out by hand, and those same bytes are then
 * decoded, so a mistake made alike in both directions still shows. Input of the wrong size or
 * shape must end in a Failure with a set number.
 */
#include "records/product_record.h"

#include <limits>
#include <string>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/record_fixture.h"

namespace quilop {
namespace {

using testing::Product;

TEST(ProductRecord, EncodesThirtyTwoLittleEndianBytes) {
  struct Case {
    ProductRecord product;
    std::string bytes;
  };
  // Code, description and price take 3 + 25 + 4 bytes, the price low byte first: 1500 is 0x5DC,
  // stored as DC 05 00 00. Literals holding zero bytes are given their length, or the string would
  // stop at the first zero.
  const std::string blanks20(20, ' ');
  const Case cases[] = {
      {Product("A10", "Caffè"_cp, 1500),
       std::string("A10Caff\x8A") + blanks20 + std::string("\xDC\x05\x00\x00", 4)},
      {Product("", "", 0), std::string(28, ' ') + std::string(4, '\0')},
      {Product("z", "", -2), "z" + std::string(27, ' ') + "\xFE\xFF\xFF\xFF"},
      {Product("MAX", std::string(25, '#'), std::numeric_limits<std::int32_t>::max()),
       "MAX" + std::string(25, '#') + "\xFF\xFF\xFF\x7F"},
      {Product("MIN", "", std::numeric_limits<std::int32_t>::min()),
       "MIN" + std::string(25, ' ') + std::string("\x00\x00\x00\x80", 4)},
      {Product("1 2", " lead", 0x01020304),
       "1 2 lead" + blanks20 + "\x04\x03\x02\x01"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.bytes.size(), kProductRecordSize);
    EXPECT_EQ(EncodeProduct(c.product), c.bytes) << c.product.codice.Str();
    EXPECT_EQ(DecodeProduct(c.bytes), c.product) << c.product.codice.Str();
  }
}

TEST(ProductRecord, DecodeNeedsAWholeRecordAndReadsOnlyIts32Bytes) {
  const std::string bytes = EncodeProduct(Product("A10", "PANE", 7));
  try {
    DecodeProduct(std::string_view(bytes).substr(0, 31));
    FAIL() << "a record cut short was decoded";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kInputPastEnd);
  }
  // Bytes past the 32nd are ignored, so a longer buffer may be passed.
  EXPECT_EQ(DecodeProduct(bytes + "trailing"), Product("A10", "PANE", 7));
}

TEST(ProductRecord, RowsCarryTheThreeColumnsBlankPadded) {
  const Layout layout = ProductLayout();
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout[0].name, "CODICE");
  EXPECT_EQ(layout[0].type, ColumnType::kText);
  EXPECT_EQ(layout[0].width, 3);
  EXPECT_EQ(layout[1].name, "DESCRIZIONE");
  EXPECT_EQ(layout[1].type, ColumnType::kText);
  EXPECT_EQ(layout[1].width, 25);
  EXPECT_EQ(layout[2].name, "PREZZO");
  EXPECT_EQ(layout[2].type, ColumnType::kInt32);

  const ProductRecord p = Product("A1", "PANE", -40);
  const Row row = ProductToRow(p);
  EXPECT_EQ(TextOf(row[0]), "A1 ");
  EXPECT_EQ(TextOf(row[1]), "PANE" + std::string(21, ' '));
  EXPECT_EQ(IntOf(row[2]), -40);
  EXPECT_EQ(ProductFromRow(row), p);
}

TEST(ProductRecord, RowOfTheWrongShapeFails) {
  // In turn: no price column, text where the price belongs, a number where the code belongs.
  const Row rows[] = {
      Row{std::string("A10"), std::string("PANE")},
      Row{std::string("A10"), std::string("PANE"), std::string("7")},
      Row{std::int64_t{1}, std::string("PANE"), std::int64_t{7}},
  };
  for (const Row& row : rows) {
    try {
      ProductFromRow(row);
      // Unlike FAIL, this lets the remaining rows still be tried.
      ADD_FAILURE() << "a bad row was read";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kBadColumn);
    }
  }
}

}  // namespace
}  // namespace quilop
