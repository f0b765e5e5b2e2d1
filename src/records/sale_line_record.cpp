/*
 * Turns a sale line into the bytes of its slot and back, builds the line a deletion leaves, and
 * keeps amounts inside 32 bits. Encoding and decoding take their offsets from the same constants,
 * so both follow when a field moves.
 */
#include "records/sale_line_record.h"

#include <limits>

#include "platform/failure.h"

namespace quilop {

SaleLineView SaleLineView::Of(std::string_view bytes) {
  if (bytes.size() < kSaleLineSize) throw Failure(failure::kInputPastEnd, "sale line cut short");
  return SaleLineView(bytes.data());
}

std::string EncodeSaleLine(const SaleLineRecord& line) {
  std::string bytes(kSaleLineSize, ' ');
  EncodeFixed32(bytes.data() + kSaleReceiptAt, static_cast<std::uint32_t>(line.receipt_no));
  // Each replace keeps the slot's length only if the new text is as long as the span it covers: 32
  // bytes for the product, 3 for the operator code.
  bytes.replace(kSaleProductAt, kProductRecordSize, EncodeProduct(line.product));
  EncodeFixed16(bytes.data() + kSaleQuantityAt, static_cast<std::uint16_t>(line.quantity));
  EncodeFixed32(bytes.data() + kSaleAmountAt, static_cast<std::uint32_t>(line.amount));
  bytes.replace(kSaleOperatorAt, kSaleOperatorWidth, line.operator_code.View());
  return bytes;
}

SaleLineRecord DecodeSaleLine(std::string_view bytes) {
  const SaleLineView view = SaleLineView::Of(bytes);
  SaleLineRecord line;
  line.receipt_no = view.ReceiptNo();
  line.product = DecodeProduct(view.Product());
  line.quantity = view.Quantity();
  line.amount = view.Amount();
  line.operator_code.Set(view.OperatorCode());
  return line;
}

SaleLineRecord CancelledLine(std::string_view operator_code) {
  SaleLineRecord line;
  line.operator_code.Set(operator_code);
  return line;
}

bool FitsAmount(std::int64_t amount) {
  return amount >= std::numeric_limits<std::int32_t>::min() && amount <= std::numeric_limits<std::int32_t>::max();
}

// 3 at 2500 gives 7500; 30000 at 100000 gives 3000000000, above 2147483647, so nothing comes back.
std::optional<std::int32_t> LineAmount(std::int16_t quantity, std::int32_t price) {
  const std::int64_t amount = std::int64_t{quantity} * price;  // exact in 64 bits
  if (!FitsAmount(amount)) return std::nullopt;
  return static_cast<std::int32_t>(amount);
}

}  // namespace quilop
