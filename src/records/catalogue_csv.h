// The catalogue as a CSV file, out to a spreadsheet and back in from one.
//
// Out: a heading row CODICE, DESCRIZIONE, PREZZO, REPARTO, PORZIONI, then
// one row per product in the archive's order by code; texts in UTF-8
// without their trailing blanks, prices as whole lire, the product's
// station (empty for none) and portions for the day (empty for no limit, 0
// for sold out) as PRODOTTI.TXT holds them (stations.h).
//
// In: any CSV file a spreadsheet writes. The heading row names the columns
// (CODICE, DESCRIZIONE and PREZZO, or code, description and price; any
// letter case, any order, other columns ignored), and may name REPARTO
// and PORZIONI (or station and portions): then each row sets its
// product's station (one of REPARTI.TXT, any letter case; empty for none)
// and portions (empty, or a whole number from 0 to 99999); a column the
// heading leaves out leaves that setting as it was. The separator is the
// comma or the semicolon, whichever the heading uses; the text is UTF-8 (a
// byte order mark in front is dropped) when the file is valid UTF-8, and
// code page 437 otherwise. Blank rows are skipped.
//
// Every row is checked, and every bad row is told with its line and every
// reason:
//   - the code rules of a new product (products_table.h): not 999, not
//     shorter than three characters (only trailing blanks make it short);
//     and no code twice in the file, letter case aside;
//   - a code of at most three characters, each one the till's keyboard
//     types (codes 32 to 178), and not SOM, the till's free line;
//   - a description of at most 25 characters: a longer one is refused, not
//     cut, since two products cut to the same 25 characters could no longer
//     be told apart on the receipt; each one a character the product form
//     types (codes 32 to 178), which also catches a file in Windows'
//     character set, whose è would otherwise come in as Φ;
//   - a price by the price rule (price.h): whole lire, so "1.500" and
//     "2,50" are refused; an empty price is refused too, since a forgotten
//     price would sell the product for nothing (write 0 for a free one);
//   - characters that code page 437 lacks (the euro sign) are refused
//     rather than turned into "?";
//   - in a file that is not UTF-8 and may come from Windows, the bytes of
//     Windows' ’ “ ” – € £ and the like, which code page 437 reads as
//     other letters (Æ ô ö û Ç ú), are refused with the sign they
//     probably are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/csv.h"
#include "platform/storage/table_store.h"
#include "records/product_record.h"
#include "records/stations.h"

namespace quilop {

// The largest catalogue file read: thousands of products fit many times.
inline constexpr std::size_t kCatalogueCsvLimit = 16 << 20;

// The heading and one row per product, in the order of the "Codice" index
// (which it selects).
void WriteCatalogueCsv(Table& products, csv::Writer& out, const ProductStations& stations = {});

// One bad row: its line in the file and why, in UTF-8 (several reasons
// joined by "; ").
struct RowProblem {
  int line = 0;
  std::string why;
};

struct CatalogueFile {
  std::vector<ProductRecord> products;  // the good rows, in file order (code page 437)
  std::vector<RowProblem> problems;     // every bad row, in file order
  // Whether the heading names REPARTO and PORZIONI, and each good row's
  // (beside products, in the same order).
  bool has_station = false;
  bool has_portions = false;
  std::vector<ProductStation> stations;
};

// Reads and checks a whole file. Nothing may be imported unless problems
// is empty.
// A REPARTO must be one of stations.
CatalogueFile ReadCatalogueCsv(std::string_view bytes, const std::vector<Station>& stations = {});

// The products' stations and portions after an import of the file (whose
// rows passed ReadCatalogueCsv) over old: the file's rows set what its
// columns say, under the code as the import leaves it in the catalogue;
// with replace, the products that are no longer there lose theirs.
ProductStations MergeProductStations(const ProductStations& old, const CatalogueFile& file, bool replace);

// What an import does (or did) to the catalogue.
struct ImportCount {
  int added = 0;      // codes that were not in the catalogue
  int changed = 0;    // products whose description, price or code's letter case changed
  int unchanged = 0;  // products already exactly so
  int removed = 0;    // products emptied out by replace
  // Further products with the code of an imported row (a catalogue written
  // by hand may hold a code twice): the row's product takes the first one's
  // place and these go, so the till finds the file's product.
  int twins_removed = 0;
  bool Changes() const { return added + changed + removed + twins_removed > 0; }
};

// What ImportCatalogue would do, without changing anything.
ImportCount PlanImport(Table& products, const std::vector<ProductRecord>& rows, bool replace);

// Adds the rows whose code is new and changes the products whose code
// (letter case aside) they carry; with replace, empties the catalogue
// first. One transaction: a failure on the way leaves the catalogue as it
// was. The rows must have passed ReadCatalogueCsv (no code twice).
ImportCount ImportCatalogue(Table& products, const std::vector<ProductRecord>& rows, bool replace);

}  // namespace quilop
