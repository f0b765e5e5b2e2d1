#include "platform/storage/table_values.h"

#include <limits>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/storage/sqlite_db.h"

namespace quilop::store {

// Texts cross the store's boundary here: code page 437 inside the program,
// UTF-8 in the file, one character for one byte both ways. Byte 0 has no
// glyph of its own (the screen shows a blank), so it is stored as U+2400,
// the symbol for null, and a text keeps every byte and its width.
constexpr std::string_view kNulGlyph = "\xE2\x90\x80";

static bool PlainAscii(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

std::string ToStored(std::string_view text) {
  if (PlainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0)
      out += kNulGlyph;
    else
      cp437::AppendUtf8(out, cp437::ToUnicode(b));
  }
  return out;
}

// A character the code page lacks (a tool may write any) becomes '?', so a
// text keeps its width in characters.
std::string FromStored(std::string_view utf8) {
  if (PlainAscii(utf8)) return std::string(utf8);
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t nul = utf8.find(kNulGlyph, pos);
    out += cp437::FromUtf8(utf8.substr(pos, nul == std::string_view::npos ? nul : nul - pos));
    if (nul == std::string_view::npos) return out;
    out += '\0';
    pos = nul + kNulGlyph.size();
  }
}

const char* KindName(ColumnType type) {
  switch (type) {
    case ColumnType::kText: return "text";
    case ColumnType::kInt16: return "int16";
    case ColumnType::kInt32: return "int32";
    case ColumnType::kInt64: return "int64";
    case ColumnType::kDouble: return "double";
  }
  return "?";
}

bool SameName(std::string_view a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }


// The SQL names of the layout's columns: the layout's own names, with a
// number added where a name repeats (a nested record flattened in place may
// bring a second CODICE) or would meet the sequence column.
std::vector<std::string> SqlNames(const Layout& layout) {
  std::vector<std::string> names;
  auto taken = [&](const std::string& n) {
    if (SameName(n, kSeq)) return true;
    for (const auto& other : names)
      if (SameName(other, n)) return true;
    return false;
  };
  for (const Column& c : layout) {
    std::string n = c.name;
    for (int k = 2; taken(n); ++k) n = c.name + "_" + std::to_string(k);
    names.push_back(n);
  }
  return names;
}

void CheckLayout(const Layout& layout) {
  if (layout.empty()) Fail(failure::kBadColumn, "table store: a layout without columns");
  for (const Column& c : layout) {
    if (c.name.empty()) Fail(failure::kBadColumn, "table store: a column without a name");
    if (c.type == ColumnType::kText && c.width <= 0)
      Fail(failure::kBadColumn, "table store: text column " + c.name + " without a width");
  }
}

std::string CreateTableSql(const std::string& table, const Layout& layout,
                           const std::vector<std::string>& names) {
  std::string sql = "CREATE TABLE " + Quoted(table) + "(" + Quoted(kSeq) + " INTEGER PRIMARY KEY";
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const Column& c = layout[i];
    std::string q = Quoted(names[i]);
    sql += ", " + q;
    switch (c.type) {
      case ColumnType::kText:
        // length() counts characters, and every character stands for one
        // byte of the program's text.
        sql += " TEXT NOT NULL CHECK(length(" + q + ") = " + std::to_string(c.width) + ")";
        break;
      case ColumnType::kInt16: sql += " INTEGER NOT NULL CHECK(" + q + " BETWEEN -32768 AND 32767)"; break;
      case ColumnType::kInt32:
        sql += " INTEGER NOT NULL CHECK(" + q + " BETWEEN -2147483648 AND 2147483647)";
        break;
      case ColumnType::kInt64: sql += " INTEGER NOT NULL"; break;
      case ColumnType::kDouble: sql += " REAL NOT NULL"; break;
    }
  }
  sql += ") STRICT";
  return sql;
}

// A text key or field as the column holds it: blank-padded to the width.
// A longer text is cut for a field; for a key only its trailing blanks go,
// so a key longer than the column never meets a record it does not equal.
static std::string FitText(std::string_view text, std::size_t width, bool key) {
  if (!key || text.size() <= width) return PadRight(text, width);
  std::size_t end = text.size();
  while (end > width && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

// A value of the right kind for the column, or kBadColumn / kOverflow.
Value FitValue(const Column& c, const Value& v, bool key) {
  switch (c.type) {
    case ColumnType::kText:
      if (const auto* s = std::get_if<std::string>(&v))
        return FitText(*s, static_cast<std::size_t>(c.width), key);
      break;
    case ColumnType::kInt16:
    case ColumnType::kInt32:
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        std::int64_t lo = c.type == ColumnType::kInt16 ? std::numeric_limits<std::int16_t>::min()
                                                       : std::numeric_limits<std::int32_t>::min();
        std::int64_t hi = c.type == ColumnType::kInt16 ? std::numeric_limits<std::int16_t>::max()
                                                       : std::numeric_limits<std::int32_t>::max();
        if (*n < lo || *n > hi) {
          if (key) return *n;  // a seek for a number no record can hold simply finds nothing
          Fail(failure::kOverflow, "table store: " + c.name + " out of range");
        }
        return *n;
      }
      break;
    case ColumnType::kInt64:
      if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
      break;
    case ColumnType::kDouble:
      if (const auto* d = std::get_if<double>(&v)) return *d;
      if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
      break;
  }
  Fail(failure::kBadColumn, "table store: a value of the wrong kind for " + c.name);
}

// A field as the file holds it: a text in UTF-8.
Value StoredValue(const Column& c, const Value& v) {
  Value fitted = FitValue(c, v, false);
  if (c.type == ColumnType::kText) return ToStored(TextOf(fitted));
  return fitted;
}

// A value as an index on its column holds it: a text in UTF-8 with a to z
// folded, as SQLite's upper() does (which touches no byte of a character
// beyond ASCII).
Value IndexKey(const Column& c, const Value& stored) {
  if (c.type == ColumnType::kText) return UpperAscii(TextOf(stored));
  return stored;
}

// How a column is keyed, in its SQL index and in every statement that seeks
// in it: the expressions must be the same for SQLite to use the index.
std::string KeyTerm(const Column& c, const std::string& sql_name) {
  return c.type == ColumnType::kText ? "upper(" + Quoted(sql_name) + ")" : Quoted(sql_name);
}

std::string IndexSql(bool unique, const std::string& sql_name, const std::string& table, const Column& c,
                     const std::string& column) {
  return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + Quoted(sql_name) + " ON " +
         Quoted(table) + "(" + KeyTerm(c, column) + ")";
}

}  // namespace quilop::store
