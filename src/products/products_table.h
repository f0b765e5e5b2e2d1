// The catalogue table: its creation, the blank record, the code rules that
// a new product must pass, and finding a product again in the current order.
#pragma once

#include <string>
#include <string_view>

#include "app/desk.h"
#include "platform/table_store.h"
#include "products/product_record.h"

namespace quilop {

// Creates ARTICLE.DAT with its table and both indexes ("Codice" on CODICE,
// "Descrizione" on DESCRIZIONE, equal keys allowed) when they are missing;
// harmless when they exist. Closes the table again.
void CreateProductsTable();

// Opens ARTICLE.DAT, table "tabella". A missing file comes back as an empty
// table without indexes, so selecting "Codice" then fails (kIndexNotFound).
Table OpenProductsTable();

// Blank code and description, price 0.
void ClearProduct(ProductRecord& product);

// The message of the first code rule a new product breaks ("Il codice 999 è
// Riservato", then "Il codice deve essere di 3 cifre!" when the code without
// trailing blanks is shorter than 3), or "" when it passes both. Rule 3, the
// duplicate, is CodeExists.
std::string CodeRuleMessage(const ProductRecord& product);

// A refused code's message over "Premere un tasto" on row 12, in the current
// colours; waits for a key. The screen comes back from a private copy, so
// pages 1 and 2 stay as they are.
void ShowCodeRefusal(Console& con, std::string_view message);

// True, after showing the "Il codice ... è già presente" / "Premere un
// tasto" box in the current colours, when a product with the record's code
// (letter case aside) is in the table. The table keeps its current index and
// its current record; the screen is restored from a copy of its own, so
// pages 1 and 2 stay as they were.
bool CodeExists(Desk& desk, Table& products, const ProductRecord& product);

// Makes that product the current record again in the current order (the
// index must be "Codice" or "Descrizione"): seeks its key and steps over
// equal keys until the whole record matches. When it is no longer there the
// first record becomes current and the result is false.
bool SeekProduct(Table& products, const ProductRecord& product);

}  // namespace quilop
