// The product record, as ARTICLE.DAT (table "tabella") stores it:
//   CODICE      text 3   the code the cashier types
//   DESCRIZIONE text 25  shown on screens, receipts and reports
//   PREZZO      int 32   unit price in whole lire
// Where a file stores it whole (the day sales file) it takes 32 bytes:
// CODICE 0-2, DESCRIZIONE 3-27, PREZZO 28-31 little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"
#include "platform/storage/table_store.h"

namespace quilop {

inline constexpr char kProductsFile[] = "ARTICLE.DAT";
inline constexpr char kProductsTable[] = "tabella";
inline constexpr char kCodeIndex[] = "Codice";
inline constexpr char kDescriptionIndex[] = "Descrizione";
inline constexpr std::size_t kProductRecordSize = 32;

// Where the fields sit in the 32 bytes.
inline constexpr std::size_t kProductCodeAt = 0;
inline constexpr std::size_t kProductCodeWidth = 3;
inline constexpr std::size_t kProductDescriptionAt = 3;
inline constexpr std::size_t kProductDescriptionWidth = 25;
inline constexpr std::size_t kProductPriceAt = 28;

struct ProductRecord {
  FixedText<3> codice;
  FixedText<25> descrizione;
  std::int32_t prezzo = 0;
  bool operator==(const ProductRecord&) const = default;
};

Layout ProductLayout();
Row ProductToRow(const ProductRecord& product);
ProductRecord ProductFromRow(const Row& row);

// The 32 bytes of the record; and back (fails with kInputPastEnd when short).
std::string EncodeProduct(const ProductRecord& product);
ProductRecord DecodeProduct(std::string_view bytes);

}  // namespace quilop
