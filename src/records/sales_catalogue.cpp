#include "records/sales_catalogue.h"

#include "platform/retry.h"
#include "records/products_table.h"

namespace quilop {

SalesCatalogue::SalesCatalogue(Retry& retry) : retry_(retry), now_{OpenProductsTable(retry), {}, {}, true, {}} {
  Load(now_, retry_);
}

// The three bytes of a code with a to z folded: the key the index holds.
std::uint32_t SalesCatalogue::Key(std::string_view code) {
  std::uint32_t key = 0;
  for (char c : code) {
    const unsigned char b = static_cast<unsigned char>(c);
    key = key << 8 | ((b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b);
  }
  return key;
}

void SalesCatalogue::Load(SalesCatalogueReading& r, Retry& retry) {
  // The stamp before the reading: a change made while it reads shows as a
  // change at the next look.
  r.path = retry.Unit([] { return ResolveName(kProductsFile); });
  r.stamp = StampOf(r.path);
  r.table.SelectIndex(kCodeIndex);
  r.empty = r.table.Eof();
  r.by_code.clear();
  for (const Table::OrderedRecord& record : r.table.AllInOrder()) {
    if (!record.seekable) continue;
    ProductRecord product = ProductFromRow(record.row);
    // The first of equal keys is the one a seek finds.
    r.by_code.try_emplace(Key(product.codice.View()), product);
  }
}

SalesCatalogueReading SalesCatalogue::Read(Table opened, Retry& retry) {
  SalesCatalogueReading r{std::move(opened), {}, {}, true, {}};
  r.table.AskThrough(&retry);
  Load(r, retry);
  r.table.AskThrough(nullptr);
  return r;
}

void SalesCatalogue::Take(SalesCatalogueReading reading) {
  now_.table.Close();
  now_ = std::move(reading);
  now_.table.AskThrough(&retry_);
}

const ProductRecord* SalesCatalogue::Find(std::string_view code) const {
  // Fitted to the column as a seek key is: padded with blanks; a longer
  // one equals no code.
  if (code.size() > kProductCodeWidth) return nullptr;
  std::string key(code);
  key.resize(kProductCodeWidth, ' ');
  const auto it = now_.by_code.find(Key(key));
  return it == now_.by_code.end() ? nullptr : &it->second;
}

bool SalesCatalogue::ReloadIfChanged() {
  const std::optional<FileStamp> now = StampOf(now_.path);
  // A file that has gone leaves the catalogue as it was read (the open
  // table still holds it); opening it again would make an empty one.
  if (!now) return false;
  // A reading soon after a change is made again once the file's clock
  // has moved on, in case a second change left the same times.
  if (now_.stamp && now_.stamp->SameFile(*now) && !(now_.stamp->recent && now_.stamp->Settled())) return false;
  Reload();
  return true;
}

void SalesCatalogue::Reload() {
  now_.table.Close();
  now_.table = OpenProductsTable(retry_);
  Load(now_, retry_);
}

void SalesCatalogue::Reload(Table opened) {
  now_.table.Close();
  opened.AskThrough(&retry_);
  now_.table = std::move(opened);
  Load(now_, retry_);
}

}  // namespace quilop
