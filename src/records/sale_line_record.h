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
#include "platform/storage/coding.h"
#include "records/product_record.h"

namespace quilop {

inline constexpr std::size_t kSaleLineSize = 45;

// Where the fields sit in the 45 bytes; the product's own fields sit at
// kSaleProductAt plus their place in the product record.
inline constexpr std::size_t kSaleReceiptAt = 0;
inline constexpr std::size_t kSaleProductAt = 4;
inline constexpr std::size_t kSaleCodeAt = kSaleProductAt + kProductCodeAt;
inline constexpr std::size_t kSalePriceAt = kSaleProductAt + kProductPriceAt;
inline constexpr std::size_t kSaleQuantityAt = 36;
inline constexpr std::size_t kSaleAmountAt = 38;
inline constexpr std::size_t kSaleOperatorAt = 42;
inline constexpr std::size_t kSaleOperatorWidth = 3;

// The code that makes a line a free line, in any letter case.
inline constexpr char kFreeLineCode[] = "SOM";

// True when the three bytes of a code are SOM in any letter case. Clearing
// bit 5 turns s, o and m into S, O and M and no other byte into them, so
// this is the letter-case rule in one mask per byte; most codes fail on
// their first byte, which is all a reader of a million lines then looks at.
inline bool IsFreeLineCode(const unsigned char* code) {
  return (code[0] & 0xDF) == 'S' && (code[1] & 0xDF) == 'O' && (code[2] & 0xDF) == 'M';
}
inline bool IsFreeLineCode(std::string_view code) {
  return code.size() == 3 && IsFreeLineCode(reinterpret_cast<const unsigned char*>(code.data()));
}

struct SaleLineRecord {
  std::int32_t receipt_no = 0;
  ProductRecord product;
  std::int16_t quantity = 0;
  std::int32_t amount = 0;
  FixedText<3> operator_code;
  bool operator==(const SaleLineRecord&) const = default;
};

// A stored line read in place, field by field, without decoding it whole:
// what a reader of a million slots uses (it costs what reading the bytes by
// hand would). It points into the 45 bytes of a slot, which must outlive it;
// Of checks that they are all there.
class SaleLineView {
 public:
  explicit SaleLineView(const unsigned char* slot) : slot_(slot) {}
  explicit SaleLineView(const char* slot) : slot_(reinterpret_cast<const unsigned char*>(slot)) {}
  // Fewer than 45 bytes fail with kInputPastEnd.
  static SaleLineView Of(std::string_view bytes);

  std::int32_t ReceiptNo() const { return static_cast<std::int32_t>(DecodeFixed32(slot_ + kSaleReceiptAt)); }
  // The 32 bytes of the product record (product_record.h).
  std::string_view Product() const { return Text(kSaleProductAt, kProductRecordSize); }
  std::string_view Code() const { return Text(kSaleCodeAt, kProductCodeWidth); }
  std::int32_t Price() const { return static_cast<std::int32_t>(DecodeFixed32(slot_ + kSalePriceAt)); }
  std::int16_t Quantity() const { return static_cast<std::int16_t>(DecodeFixed16(slot_ + kSaleQuantityAt)); }
  std::int32_t Amount() const { return static_cast<std::int32_t>(DecodeFixed32(slot_ + kSaleAmountAt)); }
  std::string_view OperatorCode() const { return Text(kSaleOperatorAt, kSaleOperatorWidth); }
  bool IsFree() const { return IsFreeLineCode(slot_ + kSaleCodeAt); }
  // Blank code, quantity and amount 0: what a deleted line leaves.
  bool IsCancelled() const { return Code() == "   " && Quantity() == 0 && Amount() == 0; }

 private:
  std::string_view Text(std::size_t at, std::size_t width) const {
    return {reinterpret_cast<const char*>(slot_ + at), width};
  }
  const unsigned char* slot_;
};

// The 45 bytes of the line; and back (a slot is always 45 bytes; fewer fail
// with kInputPastEnd).
std::string EncodeSaleLine(const SaleLineRecord& line);
SaleLineRecord DecodeSaleLine(std::string_view bytes);

// A free line: its code is "SOM" in any letter case.
inline bool IsFreeLine(const ProductRecord& product) { return IsFreeLineCode(product.codice.View()); }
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
