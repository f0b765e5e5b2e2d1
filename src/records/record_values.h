// The checks every record decoder makes on a row from the table store: the
// row holds whatever the file holds, and a file can be changed by other
// programs (the sqlite3 shell, a damaged disk). A value that does not fit
// its column is refused with a failure number, never cut to fit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/storage/table_store.h"

namespace quilop {

// Column i of the row as text: kBadColumn when it is no text or is longer
// than the column.
const std::string& CheckedText(const Row& row, std::size_t i, const Layout& layout);

// Column i of the row as a whole number: kBadColumn when it is no whole
// number, kOverflow when it lies outside its column's type (16 or 32 bits).
std::int64_t CheckedInt(const Row& row, std::size_t i, const Layout& layout);

}  // namespace quilop
