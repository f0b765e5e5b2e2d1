#include "products/products_table.h"

#include "app/shared.h"
#include "platform/cp437.h"
#include "windows/windows.h"

namespace quilop {

namespace {

const std::string kReservedCode = "999";

std::string ReservedMessage() { return "Il codice 999 è Riservato"_cp; }
std::string ShortCodeMessage() { return "Il codice deve essere di 3 cifre!"; }
std::string PresentMessage(const ProductRecord& product) {
  return "Il codice "_cp + product.codice.Str() + " è già presente"_cp;
}
constexpr char kPressAKey[] = "Premere un tasto";

}  // namespace

void CreateProductsTable() {
  Table products(kProductsFile, kProductsTable, ProductLayout());
  products.CreateIndex(kCodeIndex, false, "CODICE");
  products.CreateIndex(kDescriptionIndex, false, "DESCRIZIONE");
  products.Close();
}

Table OpenProductsTable() { return Table(kProductsFile, kProductsTable, ProductLayout()); }

void ClearProduct(ProductRecord& product) {
  product.codice.Clear();
  product.descrizione.Clear();
  product.prezzo = 0;
}

std::string CodeRuleMessage(const ProductRecord& product) {
  if (product.codice.Str() == kReservedCode) return ReservedMessage();
  // Only trailing blanks make a code short: a leading blank is a character.
  if (product.codice.Trimmed().size() < product.codice.size()) return ShortCodeMessage();
  return {};
}

bool CodeExists(Desk& desk, Table& products, const ProductRecord& product) {
  // The check must leave the archive as the user sees it: the same order and
  // the same current record, since deleting and modifying act on that record.
  const std::string order = products.CurrentIndexName();
  const bool had_current = products.HasCurrent();
  const ProductRecord current = had_current ? ProductFromRow(products.Retrieve()) : ProductRecord{};

  if (order != kCodeIndex) products.SelectIndex(kCodeIndex);
  products.SeekEqual(product.codice.Str());
  const bool found = products.HasCurrent();

  if (order != kCodeIndex) products.SelectIndex(order);
  if (had_current) SeekProduct(products, current);

  if (found) ShowCodeRefusal(desk.con, PresentMessage(product));
  return found;
}

void ShowCodeRefusal(Console& con, std::string_view message) {
  // Page 1 holds the archive screen saved around the form, so this box
  // keeps its own copy of the screen.
  const Page saved = con.Snapshot();
  MessageBox2(con, 12, message, kPressAKey);
  WaitKey(con);
  con.Restore(saved);
}

bool SeekProduct(Table& products, const ProductRecord& product) {
  const std::string key = products.CurrentIndexName() == kDescriptionIndex
                              ? product.descrizione.Str()
                              : product.codice.Str();
  const std::string folded = UpperAscii(key);
  products.SeekEqual(key);
  // Equal keys may belong to several products: step over them until the
  // whole record matches.
  while (products.HasCurrent()) {
    const ProductRecord here = ProductFromRow(products.Retrieve());
    if (here == product) return true;
    const std::string here_key = products.CurrentIndexName() == kDescriptionIndex
                                     ? here.descrizione.Str()
                                     : here.codice.Str();
    if (UpperAscii(here_key) != folded) break;
    products.MoveNext();
  }
  // Gone from the table (nobody else writes it while the archive is open, so
  // this should not happen): settle on the first record rather than on none.
  products.MoveFirst();
  return false;
}

}  // namespace quilop
