// Day sales files for tests, written straight from sale lines, as the
// sales screen leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/day_files.h"
#include "records/sale_line_record.h"
#include "support/test_support.h"

namespace quilop::testing {

// A product line: amount quantity x price unless given.
inline SaleLineRecord SaleLine(std::string_view code, std::string_view description, std::int32_t price,
                               std::int16_t quantity, std::int32_t amount, std::int32_t receipt = 1) {
  SaleLineRecord line;
  line.receipt_no = receipt;
  line.product.codice.Set(code);
  line.product.descrizione.Set(description);
  line.product.prezzo = price;
  line.quantity = quantity;
  line.amount = amount;
  line.operator_code.Set("001");
  return line;
}

inline SaleLineRecord SaleLine(std::string_view code, std::string_view description, std::int32_t price,
                               std::int16_t quantity = 1) {
  return SaleLine(code, description, price, quantity, price * quantity);
}

// The bytes of a day sales file holding these lines.
inline std::string DayBytes(const std::vector<SaleLineRecord>& lines) {
  std::string bytes;
  for (const SaleLineRecord& line : lines) bytes += EncodeSaleLine(line);
  return bytes;
}

// Writes the day's sales file, and its counter when counter > 0.
inline void WriteDay(std::string_view day_name, const std::vector<SaleLineRecord>& lines, int counter = 1) {
  WriteFile(DaySalesFileName(day_name), DayBytes(lines));
  if (counter > 0) WriteReceiptCounter(day_name, counter, FileEnv::Real());
}

}  // namespace quilop::testing
