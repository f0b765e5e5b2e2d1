// The table store's value conversion (a private part of the store, like
// sqlite_db.h): texts between code page 437 and the file's UTF-8, values
// fitted to their columns, and the SQL a layout and its indexes are made
// with. The old-layout conversion and the table itself use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/storage/table_layout.h"

namespace quilop::store {

// The column of the order of insertion, which orders equal keys.
inline constexpr char kSeq[] = "_seq";

inline constexpr ColumnType kKinds[] = {ColumnType::kText, ColumnType::kInt16, ColumnType::kInt32,
                                        ColumnType::kInt64, ColumnType::kDouble};

[[noreturn]] inline void Fail(int number, const std::string& what = {}) { throw Failure(number, what); }

// A text of the program (code page 437) as the file holds it (UTF-8), and
// back; every byte keeps its place and the text its width.
std::string ToStored(std::string_view text);
std::string FromStored(std::string_view utf8);

// The kind's name in store_layout.
const char* KindName(ColumnType type);
// Names compared without regard to the letter case of a to z.
bool SameName(std::string_view a, std::string_view b);

// The SQL names of the layout's columns (see the definition).
std::vector<std::string> SqlNames(const Layout& layout);
// A layout the store can make a table of, or kBadColumn.
void CheckLayout(const Layout& layout);
std::string CreateTableSql(const std::string& table, const Layout& layout, const std::vector<std::string>& names);

// A value of the right kind for the column, or kBadColumn / kOverflow; a
// key is fitted for a seek.
Value FitValue(const Column& c, const Value& v, bool key);
// A field as the file holds it.
Value StoredValue(const Column& c, const Value& v);
// A stored value as an index on its column holds it.
Value IndexKey(const Column& c, const Value& stored);
// How a column is keyed in its SQL index and in every statement that seeks in it.
std::string KeyTerm(const Column& c, const std::string& sql_name);
std::string IndexSql(bool unique, const std::string& sql_name, const std::string& table, const Column& c,
                     const std::string& column);

}  // namespace quilop::store
