// A day as a busy festival leaves it, for the benchmarks that read one:
// products in random order (a fixed seed, so every run reads the same day),
// quantities 1 to 3, four lines a receipt, a free line now and then and the
// odd cancelled line.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "records/sale_line_record.h"

namespace quilop::bench {

// The bytes of a day file of `slots` lines over `products` products.
inline std::string BusyDayBytes(int slots, int products) {
  std::mt19937 random(1995);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(slots) * kSaleLineSize);
  for (int n = 0; n < slots; ++n) {
    SaleLineRecord line;
    const unsigned roll = random() % 100;
    if (roll == 0) {
      line = CancelledLine("002");
    } else {
      const int product = static_cast<int>(random() % static_cast<unsigned>(products));
      const std::string code = {static_cast<char>('A' + product / 100), static_cast<char>('0' + product / 10 % 10),
                                static_cast<char>('0' + product % 10)};
      line.receipt_no = n / 4 + 1;
      line.product.codice.Set(roll == 1 ? "SOM" : code);
      line.product.descrizione.Set("Prodotto " + std::to_string(product));
      line.product.prezzo = 500 + 250 * product;
      line.quantity = static_cast<std::int16_t>(1 + random() % 3);
      line.amount = line.quantity * line.product.prezzo;
      line.operator_code.Set("001");
    }
    bytes += EncodeSaleLine(line);
  }
  return bytes;
}

}  // namespace quilop::bench
