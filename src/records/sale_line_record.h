// The sale line, the 45-byte slot of a day sales file (little-endian, code
// page 437, blank-padded):
//   0..3    ReceiptNo     int 32  the receipt the line belongs to; 0 when cancelled
//   4..35   Product       the ProductRecord in its own 32-byte layout
//                         (CODICE 4-6, DESCRIZIONE 7-31, PREZZO 32-35)
//   36..37  Quantity      int 16
//   38..41  Amount        int 32  the line's amount in lire
//   42..44  OperatorCode  text 3  the CODE of the user who wrote the line
// Three kinds of line: a product line; a free line, whose code is "SOM" in
// any letter case; a cancelled line (code and description blank, every
// number 0), what a deleted line or receipt leaves behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"
#include "records/product_record.h"

namespace quilop {

inline constexpr std::size_t kSaleLineSize = 45;

struct SaleLineRecord {
  std::int32_t receipt_no = 0;
  ProductRecord product;
  std::int16_t quantity = 0;
  std::int32_t amount = 0;
  FixedText<3> operator_code;
  bool operator==(const SaleLineRecord&) const = default;
};

// The 45 bytes of the line; and back (a slot is always 45 bytes; fewer fail
// with kInputPastEnd).
std::string EncodeSaleLine(const SaleLineRecord& line);
SaleLineRecord DecodeSaleLine(std::string_view bytes);

// A free line: the code, upper-cased, is "SOM".
bool IsFreeLine(const ProductRecord& product);
inline bool IsFreeLine(const SaleLineRecord& line) { return IsFreeLine(line.product); }

// What a deleted line leaves in its slot: receipt 0, blank code and
// description, every number 0, the code of the user who deleted it.
SaleLineRecord CancelledLine(std::string_view operator_code);

// True when the amount fits the signed 32 bits that amounts, prices and
// receipt totals are held in.
bool FitsAmount(std::int64_t amount);

// Quantity x price, or nothing when it leaves the 32-bit range of an amount.
std::optional<std::int32_t> LineAmount(std::int16_t quantity, std::int32_t price);

}  // namespace quilop
