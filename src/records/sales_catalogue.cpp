#include "records/sales_catalogue.h"

#include "platform/retry.h"
#include "records/products_table.h"

namespace quilop {

SalesCatalogue::SalesCatalogue(Retry& retry) : retry_(retry), table_(OpenProductsTable(retry)) {
  Load();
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

void SalesCatalogue::Load() {
  // The stamp before the reading: a change made while it reads shows as a
  // change at the next look.
  path_ = retry_.Unit([] { return ResolveName(kProductsFile); });
  stamp_ = StampOf(path_);
  table_.SelectIndex(kCodeIndex);
  empty_ = table_.Eof();
  by_code_.clear();
  for (const Table::OrderedRecord& record : table_.AllInOrder()) {
    if (!record.seekable) continue;
    ProductRecord product = ProductFromRow(record.row);
    // The first of equal keys is the one a seek finds.
    by_code_.try_emplace(Key(product.codice.View()), product);
  }
}

const ProductRecord* SalesCatalogue::Find(std::string_view code) const {
  // Fitted to the column as a seek key is: padded with blanks; a longer
  // one equals no code.
  if (code.size() > kProductCodeWidth) return nullptr;
  std::string key(code);
  key.resize(kProductCodeWidth, ' ');
  const auto it = by_code_.find(Key(key));
  return it == by_code_.end() ? nullptr : &it->second;
}

bool SalesCatalogue::ReloadIfChanged() {
  const std::optional<FileStamp> now = StampOf(path_);
  // A file that has gone leaves the catalogue as it was read (the open
  // table still holds it); opening it again would make an empty one.
  if (!now) return false;
  // A reading soon after a change is made again once the file's clock
  // has moved on, in case a second change left the same times.
  if (stamp_ && stamp_->SameFile(*now) && !(stamp_->recent && stamp_->Settled())) return false;
  Reload();
  return true;
}

void SalesCatalogue::Reload() {
  table_.Close();
  table_ = OpenProductsTable(retry_);
  Load();
}

}  // namespace quilop
