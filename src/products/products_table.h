// The catalogue table: its creation, the blank record and the code rules
// that a new product must pass.
#pragma once

#include <string>

#include "app/desk.h"
#include "platform/table_store.h"
#include "products/product_record.h"

namespace quilop {

// Creates ARTICLE.DAT with its table and both indexes ("Codice",
// "Descrizione"), when missing.
void CreateProductsTable();

// Opens ARTICLE.DAT, table "tabella".
Table OpenProductsTable();

// Blank code and description, price 0.
void ClearProduct(ProductRecord& product);

// The message of the first code rule a new product breaks (999 reserved,
// fewer than 3 characters), or "" when it passes both. Rule 3, the
// duplicate, is CodeExists.
std::string CodeRuleMessage(const ProductRecord& product);

// True, after showing the "è già presente" box, when a product with the
// record's code is in the table; the table's current index is the same
// afterwards.
bool CodeExists(Desk& desk, Table& products, const ProductRecord& product);

}  // namespace quilop
