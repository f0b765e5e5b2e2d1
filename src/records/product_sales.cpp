#include "records/product_sales.h"

#include "platform/retry.h"
#include "platform/failure.h"
#include "records/day_files.h"

namespace quilop {
namespace {

constexpr std::size_t kColumnCount = 7;

const Value& Checked(const Row& row, std::size_t i, bool text) {
  const bool ok = text ? std::holds_alternative<std::string>(row[i])
                       : std::holds_alternative<std::int64_t>(row[i]);
  if (!ok) throw Failure(failure::kBadColumn, "work table column");
  return row[i];
}

}  // namespace

Layout ProductSalesLayout() {
  Layout layout = {{"CODICE", ColumnType::kText, 3}};
  for (const Column& c : ProductLayout()) layout.push_back(c);  // ART, flattened
  layout.push_back({"QUANTV", ColumnType::kInt64, 0});
  layout.push_back({"INCASSO", ColumnType::kInt64, 0});
  layout.push_back({"PERCENTUALE", ColumnType::kDouble, 0});
  return layout;
}

Row ProductSalesToRow(const ProductSalesRecord& record) {
  return {record.codice.Str(),
          record.art.codice.Str(),
          record.art.descrizione.Str(),
          static_cast<std::int64_t>(record.art.prezzo),
          record.quantv,
          record.incasso,
          record.percentuale};
}

ProductSalesRecord ProductSalesFromRow(const Row& row) {
  if (row.size() != kColumnCount) throw Failure(failure::kBadColumn, "work table row");
  ProductSalesRecord record;
  record.codice.Set(TextOf(Checked(row, 0, true)));
  record.art = ProductFromRow(Row(row.begin() + 1, row.begin() + 4));
  record.quantv = IntOf(Checked(row, 4, false));
  record.incasso = IntOf(Checked(row, 5, false));
  if (!std::holds_alternative<double>(row[6])) throw Failure(failure::kBadColumn, "work table share");
  record.percentuale = DoubleOf(row[6]);
  return record;
}

Table MakeWorkTable(Retry& retry, std::string_view day_name, const std::vector<ProductSalesRecord>& rows) {
  // A batch is repeated as a whole or not at all: a disk that is not ready
  // in the middle undoes it, and after "R" the table is made again from the
  // start (the scratch table's opening deletes what the first try left).
  return retry.Unit([&] {
    TableOptions options;
    options.scratch = true;
    Table table(retry, WorkTableFileName(day_name), kWorkTableName, ProductSalesLayout(), options);
    Table::Batch batch(table);
    for (const ProductSalesRecord& r : rows) table.Insert(ProductSalesToRow(r));
    table.CreateIndex(kWorkTableIndex, false, "CODICE");
    batch.Commit();
    table.SelectIndex(kWorkTableIndex);
    return table;
  });
}

}  // namespace quilop
