#include "records/product_record.h"

#include <limits>

#include "platform/failure.h"

namespace quilop {

namespace {

constexpr std::size_t kCodeOffset = 0;
constexpr std::size_t kDescriptionOffset = 3;
constexpr std::size_t kPriceOffset = 28;

// The three columns in the order the table holds them.
constexpr std::size_t kColumnCount = 3;

const std::string& TextColumn(const Row& row, std::size_t i) {
  if (!std::holds_alternative<std::string>(row[i]))
    throw Failure(failure::kBadColumn, "product text column");
  return TextOf(row[i]);
}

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
  if (row.size() != kColumnCount) throw Failure(failure::kBadColumn, "product row");
  ProductRecord product;
  product.codice.Set(TextColumn(row, 0));
  product.descrizione.Set(TextColumn(row, 1));
  if (!std::holds_alternative<std::int64_t>(row[2]))
    throw Failure(failure::kBadColumn, "product price column");
  std::int64_t price = IntOf(row[2]);
  if (price < std::numeric_limits<std::int32_t>::min() ||
      price > std::numeric_limits<std::int32_t>::max())
    throw Failure(failure::kOverflow, "product price");
  product.prezzo = static_cast<std::int32_t>(price);
  return product;
}

std::string EncodeProduct(const ProductRecord& product) {
  std::string bytes(kProductRecordSize, ' ');
  bytes.replace(kCodeOffset, 3, product.codice.View());
  bytes.replace(kDescriptionOffset, 25, product.descrizione.View());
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
  for (int i = 0; i < 4; ++i)
    price |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[kPriceOffset + i]))
             << (8 * i);
  product.prezzo = static_cast<std::int32_t>(price);  // two's complement (C++20)
  return product;
}

}  // namespace quilop
