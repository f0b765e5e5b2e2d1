/*
 * Converts a product between the record in memory, a table row and a 32-byte block. Each writer
 * and its reader must keep the same field order, and both readers check the size before they take
 * a field.
 */
#include "records/product_record.h"

#include "platform/failure.h"
#include "records/record_values.h"

namespace quilop {

namespace {

// Each offset is the sum of the widths before it: 3, then 3 + 25 = 28, and the 4 price bytes end
// at 32.
constexpr std::size_t kCodeOffset = 0;
constexpr std::size_t kDescriptionOffset = 3;
constexpr std::size_t kPriceOffset = 28;

}  // namespace

Layout ProductLayout() {
  return {
      {"CODICE", ColumnType::kText, 3},
      {"DESCRIZIONE", ColumnType::kText, 25},
      {"PREZZO", ColumnType::kInt32, 0},
  };
}

Row ProductToRow(const ProductRecord& product) {
  return {product.codice.Str(), product.descrizione.Str(),
          static_cast<std::int64_t>(product.prezzo)};
}

ProductRecord ProductFromRow(const Row& row) {
  static const Layout layout = ProductLayout();
  if (row.size() != layout.size()) throw Failure(failure::kBadColumn, "product row");
  ProductRecord product;
  product.codice.Set(CheckedText(row, 0, layout));
  product.descrizione.Set(CheckedText(row, 1, layout));
  product.prezzo = static_cast<std::int32_t>(CheckedInt(row, 2, layout));
  return product;
}

std::string EncodeProduct(const ProductRecord& product) {
  std::string bytes(kProductRecordSize, ' ');
  // The block keeps its length only while each view is as wide as its field; a shorter one would
  // shift all that follows.
  bytes.replace(kCodeOffset, 3, product.codice.View());
  bytes.replace(kDescriptionOffset, 25, product.descrizione.View());
  // Lowest byte first: 1500 is 0x5DC and is stored as DC 05 00 00.
  auto price = static_cast<std::uint32_t>(product.prezzo);
  for (int i = 0; i < 4; ++i)
    bytes[kPriceOffset + i] = static_cast<char>((price >> (8 * i)) & 0xFF);
  return bytes;
}

ProductRecord DecodeProduct(std::string_view bytes) {
  if (bytes.size() < kProductRecordSize)
    throw Failure(failure::kInputPastEnd, "product record cut short");
  ProductRecord product;
  product.codice.Set(bytes.substr(kCodeOffset, 3));
  product.descrizione.Set(bytes.substr(kDescriptionOffset, 25));
  std::uint32_t price = 0;
  // Without the cast to unsigned char, a byte such as DC could be sign-extended and set all the
  // higher bits of the price.
  for (int i = 0; i < 4; ++i)
    price |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[kPriceOffset + i]))
             << (8 * i);
  product.prezzo = static_cast<std::int32_t>(price);  // two's complement (C++20)
  return product;
}

}  // namespace quilop
