/*
 * Converts a sale line between its fields and its fixed slot, and makes and checks the values such
 * lines hold. Both directions share the offsets and the little-endian helpers, so they stay in
 * step. Each offset is the one before plus that field's width, ending at 42 + 3 = 45.
 */
#include "records/sale_line_record.h"

#include <limits>

#include "platform/failure.h"

namespace quilop {
namespace {

constexpr std::size_t kReceiptAt = 0;
constexpr std::size_t kProductAt = 4;
constexpr std::size_t kQuantityAt = 36;
constexpr std::size_t kAmountAt = 38;
constexpr std::size_t kOperatorAt = 42;

// Lowest byte first: 300 in width 2 becomes 2C 01.
void PutLittle(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Without the unsigned char step, a byte of 80 or more (hex) would sign-extend where char is
// signed and set all higher bits.
std::uint32_t GetLittle(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::string EncodeSaleLine(const SaleLineRecord& line) {
  std::string bytes(kSaleLineSize, ' ');
  PutLittle(bytes, kReceiptAt, static_cast<std::uint32_t>(line.receipt_no), 4);
  // The slot keeps its length only if the replacement is exactly as long as the span it replaces.
  bytes.replace(kProductAt, kProductRecordSize, EncodeProduct(line.product));
  PutLittle(bytes, kQuantityAt, static_cast<std::uint16_t>(line.quantity), 2);
  PutLittle(bytes, kAmountAt, static_cast<std::uint32_t>(line.amount), 4);
  bytes.replace(kOperatorAt, 3, line.operator_code.View());
  return bytes;
}

SaleLineRecord DecodeSaleLine(std::string_view bytes) {
  if (bytes.size() < kSaleLineSize) throw Failure(failure::kInputPastEnd, "sale line cut short");
  SaleLineRecord line;
  // Two's complement throughout (C++20).
  line.receipt_no = static_cast<std::int32_t>(GetLittle(bytes, kReceiptAt, 4));
  line.product = DecodeProduct(bytes.substr(kProductAt, kProductRecordSize));
  // Narrowing to 16 bits brings the sign back: FE FF reads as 65534 and becomes -2.
  line.quantity = static_cast<std::int16_t>(static_cast<std::uint16_t>(GetLittle(bytes, kQuantityAt, 2)));
  line.amount = static_cast<std::int32_t>(GetLittle(bytes, kAmountAt, 4));
  line.operator_code.Set(bytes.substr(kOperatorAt, 3));
  return line;
}

bool IsFreeLine(const ProductRecord& product) { return UpperAscii(product.codice.View()) == "SOM"; }

SaleLineRecord CancelledLine(std::string_view operator_code) {
  SaleLineRecord line;
  line.operator_code.Set(operator_code);
  return line;
}

bool FitsAmount(std::int64_t amount) {
  return amount >= std::numeric_limits<std::int32_t>::min() && amount <= std::numeric_limits<std::int32_t>::max();
}

std::optional<std::int32_t> LineAmount(std::int16_t quantity, std::int32_t price) {
  // Widened before multiplying: 32767 x 100000 = 3276700000 is above 2147483647 and gives nothing
  // instead of wrapping.
  const std::int64_t amount = std::int64_t{quantity} * price;  // exact in 64 bits
  if (!FitsAmount(amount)) return std::nullopt;
  return static_cast<std::int32_t>(amount);
}

}  // namespace quilop
