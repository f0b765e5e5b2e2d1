// One product's sales on one festival day, and the work table the sales by
// product gathers them in, DayName.TMP, table "tabella":
//   CODICE       text 3    the product code, the key of the row
//   ART          ProductRecord (CODICE text 3, DESCRIZIONE text 25,
//                PREZZO int 32): the product as the day's first line with
//                this code stored it
//   QUANTV       int 64    the quantity sold that day
//   INCASSO      int 64    the takings of that product that day, in lire
//                (64 bits: one product may pass 2,147,483,647 lire a day)
//   PERCENTUALE  double    always 0: no report shows a share
// One index, "Codice" on CODICE, equal keys allowed. Codes that differ only
// in letter case are one product, as in the catalogue. The file lives only
// while a report runs. Byte layout: docs/file-formats/sales-by-product.md.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/fixed_text.h"
#include "platform/storage/table_store.h"
#include "records/product_record.h"

namespace quilop {

inline constexpr char kWorkTableName[] = "tabella";
inline constexpr char kWorkTableIndex[] = "Codice";

struct ProductSalesRecord {
  FixedText<3> codice;
  ProductRecord art;
  std::int64_t quantv = 0;
  std::int64_t incasso = 0;
  double percentuale = 0;
  bool operator==(const ProductSalesRecord&) const = default;
};

Layout ProductSalesLayout();
Row ProductSalesToRow(const ProductSalesRecord& record);
ProductSalesRecord ProductSalesFromRow(const Row& row);

// The day's work table, made afresh: any file of that name (a leftover of
// a run that never ended) is removed first, the rows go in with one
// transaction, and the index "Codice" is created and selected, so the first
// row in code order is current. It is a scratch table: nothing of it is
// flushed to disk, and its file is deleted when the table is closed or
// destroyed, a failure on its way to the error trap included. The making is
// one retry unit of `retry` (platform/retry.h): after a disk that was not
// ready it is done again from the start.
Table MakeWorkTable(Retry& retry, std::string_view day_name, const std::vector<ProductSalesRecord>& rows);

}  // namespace quilop
