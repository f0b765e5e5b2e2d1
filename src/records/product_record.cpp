/*
 * Converts a product between its struct and two stored forms: a table row, whose values are
 * matched to columns by position, and a fixed 32-byte block. Reading checks row and block sizes
 * before touching a field.
 */
#include "records/product_record.h"

#include "platform/failure.h"
#include "platform/storage/coding.h"
#include "records/record_values.h"

namespace quilop {

// ProductToRow and ProductFromRow rely on this column order, and the work table in
// product_sales.cpp splices these columns into its own.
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
  // The narrowing loses nothing: CheckedInt has already refused values outside 32 bits.
  product.prezzo = static_cast<std::int32_t>(CheckedInt(row, 2, layout));
  return product;
}

std::string EncodeProduct(const ProductRecord& product) {
  std::string bytes(kProductRecordSize, ' ');
  // The view must fill the field's width exactly; a shorter or longer one would shift every later
  // offset.
  bytes.replace(kProductCodeAt, kProductCodeWidth, product.codice.View());
  bytes.replace(kProductDescriptionAt, kProductDescriptionWidth, product.descrizione.View());
  // Price 1500 (0x5DC) becomes DC 05 00 00; the unsigned cast keeps a negative price's bits for
  // DecodeProduct to restore.
  EncodeFixed32(bytes.data() + kProductPriceAt, static_cast<std::uint32_t>(product.prezzo));
  return bytes;
}

ProductRecord DecodeProduct(std::string_view bytes) {
  // Longer input passes, and bytes after the first 32 are ignored.
  if (bytes.size() < kProductRecordSize)
    throw Failure(failure::kInputPastEnd, "product record cut short");
  ProductRecord product;
  product.codice.Set(bytes.substr(kProductCodeAt, kProductCodeWidth));
  product.descrizione.Set(bytes.substr(kProductDescriptionAt, kProductDescriptionWidth));
  product.prezzo = static_cast<std::int32_t>(DecodeFixed32(bytes.data() + kProductPriceAt));
  return product;
}

}  // namespace quilop
