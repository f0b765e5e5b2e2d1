// The catalogue as the sales screen looks codes up in it: ARTICLE.DAT read
// whole into memory on its "Codice" index when the screen opens, so a code
// typed costs no system call. The table stays open, as the screen's
// products table, until Close.
//
// Find gives exactly the product a seek-equal on "Codice" would land on:
// the first, in the order the products were stored, of those whose code
// equals the text without regard to letter case (the store folds a to z
// only). The caller still compares the code exactly, case included, as it
// would after the seek.
//
// Between receipts the screen asks ReloadIfChanged: one stat of the file,
// and a new reading when it is another file (a copy put in its place) or
// was changed since it was read (FileStamp: a reading made within two
// seconds of a change is made once more after them).
//
// A reading can also be made away from the screen (SalesCatalogue::Read, by
// the festival's copy on its own thread) and handed over whole (Take): the
// screen then only swaps it in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/storage/files.h"
#include "platform/storage/table_store.h"
#include "records/product_record.h"

namespace quilop {

// One reading of the catalogue: the table it was read from (still open),
// the file's name and stamp before the reading, and the products by key.
struct SalesCatalogueReading {
  Table table;
  std::string path;  // the file's name as the folder spells it
  std::optional<FileStamp> stamp;
  bool empty = true;
  std::unordered_map<std::uint32_t, ProductRecord> by_code;
};

class SalesCatalogue {
 public:
  // Opens the products table (OpenProductsTable) on "Codice" and reads it.
  explicit SalesCatalogue(Retry& retry);

  // True when the catalogue holds no product.
  bool Empty() const { return now_.empty; }
  // The product a seek-equal on "Codice" for the code would find, or
  // nothing. A shorter code is padded with blanks, as a seek key is; a
  // longer one finds nothing.
  const ProductRecord* Find(std::string_view code) const;
  // Reads the catalogue again when its file changed since it was read;
  // true when it did.
  bool ReloadIfChanged();
  // Opens the table again and reads it, changed or not (a new copy was
  // announced).
  void Reload();
  // The same with the table already opened on the file (by the copy, on its
  // own thread); its calls then ask through this catalogue's Retry.
  void Reload(Table opened);
  // Reads a table opened on the file on "Codice" (the names resolved
  // through that Retry, on whichever thread calls): exactly the reading
  // the screen would make of it. The table is left asking nobody.
  static SalesCatalogueReading Read(Table opened, Retry& retry);
  // Puts a reading made by Read in place of this one; the table then asks
  // through this catalogue's Retry.
  void Take(SalesCatalogueReading reading);
  // Closes the products table.
  void Close() { now_.table.Close(); }

 private:
  static void Load(SalesCatalogueReading& reading, Retry& retry);
  static std::uint32_t Key(std::string_view code);

  Retry& retry_;
  SalesCatalogueReading now_;
};

}  // namespace quilop
