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

// The i-th line of a till's day as the central benchmarks store it: four
// lines a receipt, the given product (codes A00 up, one line in seven with
// its letter small), quantities 1 to 3, a free line now and then in one of
// three letter cases, the odd cancelled line.
inline std::string TillDayLine(int i, int product) {
  SaleLineRecord line;
  line.receipt_no = 1 + i / 4;
  const std::string code = {static_cast<char>((i % 7 == 0 ? 'a' : 'A') + product / 100),
                            static_cast<char>('0' + product % 100 / 10), static_cast<char>('0' + product % 10)};
  line.product.codice.Set(code);
  line.product.descrizione.Set("Prodotto " + std::to_string(product));
  line.product.prezzo = 500 + product * 10;
  line.quantity = static_cast<std::int16_t>(1 + i % 3);
  line.amount = line.quantity * line.product.prezzo;
  line.operator_code.Set("001");
  if (i % 20 == 7) {
    line.product.codice.Set(i % 3 == 0 ? "SOM" : i % 3 == 1 ? "som" : "Som");
    line.quantity = 1;
    line.amount = 1000;
  }
  if (i % 50 == 3) line = CancelledLine("001");
  return EncodeSaleLine(line);
}

}  // namespace quilop::bench
