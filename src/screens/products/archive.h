// The product archive: browse the catalogue by code or by description,
// search it, print it; supervisors also add, change and delete products.
#pragma once

#include "desk/desk.h"

namespace quilop {

void ProductArchive(Desk& desk);

}  // namespace quilop
