// The catalogue table: its creation, the blank record, the code rules that
// a new product must pass, and finding a product again in the current order.
// Everything here returns data; the product screens show the boxes.
#pragma once

#include <string_view>

#include "platform/storage/table_store.h"
#include "records/product_record.h"

namespace quilop {

// Creates ARTICLE.DAT (or a catalogue file of another name, one being built
// to replace it) with its table and both indexes ("Codice" on CODICE,
// "Descrizione" on DESCRIZIONE, equal keys allowed) when they are missing;
// harmless when they exist. Closes the table again.
void CreateProductsTable(Retry& retry, std::string_view file_name = kProductsFile);

// Opens ARTICLE.DAT, table "tabella", with both indexes: a missing (or
// empty) file is created as an empty catalogue with them, and an index that
// is missing is made again, so the archive and the sales screen can always
// select "Codice". No index is selected yet.
Table OpenProductsTable(Retry& retry);

// Blank code and description, price 0.
void ClearProduct(ProductRecord& product);

// The first of the two code rules a new product's code breaks, in their
// order: the code 999 is the command that closes a receipt, and a code
// shorter than three characters without its trailing blanks is refused (a
// leading blank counts as a character). The third rule, a code already in
// the catalogue, is CodeExists.
enum class CodeProblem { kNone, kReserved, kShort };
CodeProblem CheckCodeRules(const ProductRecord& product);

// True when a product with that code (letter case aside) is in the table.
// When a stored product is being changed, pass it as `changing`: that one
// record is not a duplicate of itself (an identical twin still counts). The
// table keeps its current index and its current record, since deleting and
// modifying in the archive act on that record.
bool CodeExists(Table& products, std::string_view code, const ProductRecord* changing = nullptr);

// Makes that product the current record again in the current order (the
// index must be "Codice" or "Descrizione"): seeks its key and steps over
// equal keys until the whole record matches. When it is no longer there the
// first record becomes current and the result is false.
bool SeekProduct(Table& products, const ProductRecord& product);

}  // namespace quilop
