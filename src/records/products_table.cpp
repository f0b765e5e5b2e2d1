#include "records/products_table.h"

#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/fixed_text.h"

namespace quilop {

namespace {
constexpr std::string_view kReservedCode = "999";
}  // namespace

namespace {

Table OpenWithIndexes(Retry& retry, std::string_view file_name) {
  // SQLite would wait on a named pipe in the table's place for ever.
  RequireRegularFile(file_name);
  Table products(retry, file_name, kProductsTable, ProductLayout());
  // Each is one look at the schema when the index is there already. A file
  // left without them (by a crash between the table and its indexes, or by
  // a program that made the table alone) would otherwise stop the archive
  // with kIndexNotFound at every visit.
  products.CreateIndex(kCodeIndex, false, "CODICE");
  products.CreateIndex(kDescriptionIndex, false, "DESCRIZIONE");
  return products;
}

}  // namespace

void CreateProductsTable(Retry& retry, std::string_view file_name) { OpenWithIndexes(retry, file_name).Close(); }

Table OpenProductsTable(Retry& retry) { return OpenWithIndexes(retry, kProductsFile); }

void ClearProduct(ProductRecord& product) {
  product.codice.Clear();
  product.descrizione.Clear();
  product.prezzo = 0;
}

CodeProblem CheckCodeRules(const ProductRecord& product) {
  if (product.codice.View() == kReservedCode) return CodeProblem::kReserved;
  // Only trailing blanks make a code short: a leading blank is a character.
  if (product.codice.Trimmed().size() < product.codice.size()) return CodeProblem::kShort;
  return CodeProblem::kNone;
}

bool CodeExists(Table& products, std::string_view code, const ProductRecord* changing) {
  const std::string order = products.CurrentIndexName();
  const bool had_current = products.HasCurrent();
  const ProductRecord current = had_current ? ProductFromRow(products.Retrieve()) : ProductRecord{};

  if (order != kCodeIndex) products.SelectIndex(kCodeIndex);
  products.SeekEqual(std::string(code));
  const std::string folded = UpperAscii(PadRight(code, 3));
  bool found = false;
  bool self_skipped = changing == nullptr;
  for (; products.HasCurrent(); products.MoveNext()) {
    const ProductRecord here = ProductFromRow(products.Retrieve());
    if (UpperAscii(here.codice.Str()) != folded) break;
    if (!self_skipped && here == *changing) {
      self_skipped = true;
      continue;
    }
    found = true;
    break;
  }

  if (order != kCodeIndex) products.SelectIndex(order);
  if (had_current) SeekProduct(products, current);
  return found;
}

bool SeekProduct(Table& products, const ProductRecord& product) {
  const bool by_description = products.CurrentIndexName() == kDescriptionIndex;
  const std::string key = by_description ? product.descrizione.Str() : product.codice.Str();
  const std::string folded = UpperAscii(key);
  products.SeekEqual(key);
  // Equal keys may belong to several products: step over them until the
  // whole record matches.
  while (products.HasCurrent()) {
    const ProductRecord here = ProductFromRow(products.Retrieve());
    if (here == product) return true;
    const std::string here_key = by_description ? here.descrizione.Str() : here.codice.Str();
    if (UpperAscii(here_key) != folded) break;
    products.MoveNext();
  }
  // Gone from the table (nobody else writes it while the archive is open, so
  // this should not happen): settle on the first record rather than on none.
  products.MoveFirst();
  return false;
}

}  // namespace quilop
