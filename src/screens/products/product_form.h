// The product frame in the middle of the screen: the labels, one product's
// values, and the three-field form that fills in a product.
#pragma once

#include "desk/desk.h"
#include "platform/terminal/console.h"
#include "records/product_record.h"

namespace quilop {

void ShowProductLabels(Console& con);
void ShowProduct(Console& con, const ProductRecord& product);
void ClearProductValues(Console& con);

// Edits the record in place field by field; true on Ctrl+Enter, false on
// Esc (the record then still holds what was typed).
bool ProductForm(Desk& desk, ProductRecord& product);

}  // namespace quilop
