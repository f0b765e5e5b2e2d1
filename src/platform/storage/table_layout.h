// The column layout of a table and the values of its records: what the
// table store (table_store.h) and the record codecs of the layers above
// speak, without the table itself.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quilop {

// kInt64 holds sums that may pass the 32-bit range (the reports' work table).
enum class ColumnType { kText, kInt16, kInt32, kInt64, kDouble };

struct Column {
  std::string name;
  ColumnType type;
  int width = 0;  // characters, for text columns
};

// The columns of a record, in order. A nested record is flattened: its
// columns are listed in place.
using Layout = std::vector<Column>;

// One column's value: text (code page 437 bytes, blank-padded to the
// column's width on the way in), a whole number, or a double. Every byte of
// a text comes back as it went in.
using Value = std::variant<std::string, std::int64_t, double>;
using Row = std::vector<Value>;

// Field helpers for the record codecs.
inline const std::string& TextOf(const Value& v) { return std::get<std::string>(v); }
inline std::int64_t IntOf(const Value& v) { return std::get<std::int64_t>(v); }
inline double DoubleOf(const Value& v) { return std::get<double>(v); }

}  // namespace quilop
