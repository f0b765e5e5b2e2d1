/*
 * Both functions look up the value and its column at the same index, test the held type first and
 * the size or range second, and start each failure text with the column's name.
 */
#include "records/record_values.h"

#include <limits>

#include "platform/failure.h"

namespace quilop {

const std::string& CheckedText(const Row& row, std::size_t i, const Layout& layout) {
  const Column& column = layout.at(i);
  const auto* text = std::get_if<std::string>(&row.at(i));
  if (text == nullptr) throw Failure(failure::kBadColumn, column.name + " is not a text");
  if (text->size() > static_cast<std::size_t>(column.width))
    throw Failure(failure::kBadColumn, column.name + " is longer than its column");
  // The reference points into the row, so it must not outlive it.
  return *text;
}

std::int64_t CheckedInt(const Row& row, std::size_t i, const Layout& layout) {
  const Column& column = layout.at(i);
  const auto* number = std::get_if<std::int64_t>(&row.at(i));
  if (number == nullptr) throw Failure(failure::kBadColumn, column.name + " is not a whole number");
  std::int64_t lo = 0, hi = 0;
  switch (column.type) {
    case ColumnType::kInt16:
      lo = std::numeric_limits<std::int16_t>::min();
      hi = std::numeric_limits<std::int16_t>::max();
      break;
    case ColumnType::kInt32:
      lo = std::numeric_limits<std::int32_t>::min();
      hi = std::numeric_limits<std::int32_t>::max();
      break;
    default: throw Failure(failure::kBadColumn, column.name + " is not a whole-number column");
  }
  // Tested in 64 bits, before a caller narrows the number: 40000 in a 16-bit column exceeds 32767
  // and fails here, where a bare cast would give -25536.
  if (*number < lo || *number > hi) throw Failure(failure::kOverflow, column.name + " out of range");
  return *number;
}

}  // namespace quilop
