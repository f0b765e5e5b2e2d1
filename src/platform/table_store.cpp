// The table store on SQLite. One table file is one database holding:
//  - the table itself, STRICT, with "_seq" INTEGER PRIMARY KEY (the order of
//    insertion, which orders equal keys) followed by the layout's columns;
//    texts are TEXT holding the raw code page 437 bytes, their exact width
//    and the integers' range guarded by CHECK constraints;
//  - store_layout, the layout as the program gave it (names, kinds, widths),
//    checked at every open so a program and a file that disagree stop
//    before anything is read or written;
//  - one SQL index per store index, named "<table>.<index>", text keys
//    collated FOLD_AZ; the list of indexes is read back from the schema, so
//    there is one truth only.
// The current position is (index, key, _seq); every move is one statement
// that seeks in the index, whatever the size of the table.
#include "platform/table_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fixed_text.h"
#include "platform/sqlite_db.h"

namespace quilop {
namespace {

using store::Connection;
using store::Quoted;
using store::Statement;

// Marks a database as a table file of this store ("QTBL"), and the version
// of the layout described at the top of this file.
constexpr std::int64_t kApplicationId = 0x5154424C;
constexpr std::int64_t kFormatVersion = 1;
constexpr char kSeq[] = "_seq";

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

[[noreturn]] void Fail(int number, const std::string& what = {}) { throw Failure(number, what); }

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
        sql += " TEXT NOT NULL CHECK(length(CAST(" + q + " AS BLOB)) = " + std::to_string(c.width) + ")";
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
std::string FitText(std::string_view text, std::size_t width, bool key) {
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

struct IndexInfo {
  std::string name;  // as created
  int column;        // in the layout
  // The statements of this index, built once.
  std::string first, last, next, previous, seek_ge, seek_eq;
};

}  // namespace

struct Table::Impl {
  Impl(const std::string& path, std::string_view table_name, Layout given)
      : conn(path), layout(std::move(given)), names(SqlNames(layout)) {
    Open(table_name);
  }

  Connection conn;
  Layout layout;
  std::vector<std::string> names;  // SQL column names, one per layout column
  std::string table;               // the table's name as the file spells it
  std::string qtable;              // ... quoted for SQL
  std::vector<IndexInfo> indexes;
  int current = -1;  // into indexes; -1 when none is selected

  bool bof = true;
  bool eof = true;
  Value key;              // the current record's key in the current index
  std::int64_t seq = 0;  // the current record's _seq

  void Open(std::string_view table_name);
  void CreateFile(std::string_view table_name);
  void CheckStoredLayout();
  void LoadIndexes();
  void AddIndex(std::string name, int column);

  const IndexInfo& Current() const {
    if (current < 0) Fail(failure::kIndexNotFound, "table store: no index selected");
    return indexes[static_cast<std::size_t>(current)];
  }
  void RequireCurrent() const {
    if (bof || eof) Fail(failure::kNoCurrentRecord, "table store: no current record");
  }
  Row Normalize(const Row& row) const;
  bool Empty() { return !conn.Prepare("SELECT 1 FROM " + qtable + " LIMIT 1").Step(); }
  // Runs a positioning statement; a row found becomes current.
  bool Position(Statement& st) {
    if (!st.Step()) return false;
    key = st.Any(0);
    seq = st.Int(1);
    bof = eof = false;
    return true;
  }
  void AtEnd() {
    eof = true;
    bof = Empty();
  }
  void AtBeginning() {
    bof = true;
    eof = Empty();
  }
};

void Table::Impl::Open(std::string_view table_name) {
  if (table_name.empty()) Fail(failure::kTableNotFound, "table store: a table without a name");
  CheckLayout(layout);
  // A damaged file is refused here, before anything is read from it.
  std::string check = conn.QueryText("PRAGMA quick_check");
  if (check != "ok") Fail(failure::kNotATableFile, "table store: damaged file (" + check + ")");

  store::Transaction tx(conn);
  if (conn.QueryInt("SELECT count(*) FROM sqlite_schema") == 0) {
    CreateFile(table_name);
  } else {
    if (conn.QueryInt("PRAGMA application_id") != kApplicationId ||
        conn.QueryInt("PRAGMA user_version") > kFormatVersion)
      Fail(failure::kNotATableFile, "table store: not a table file");
    Statement find = conn.Prepare(
        "SELECT table_name FROM store_layout WHERE table_name = ?1 COLLATE NOCASE LIMIT 1");
    find.BindText(1, table_name);
    if (!find.Step()) Fail(failure::kTableNotFound, "table store: no table " + std::string(table_name));
    table = find.Text(0);
    qtable = Quoted(table);
    CheckStoredLayout();
  }
  tx.Commit();
  LoadIndexes();
}

// A new file (or an empty database): the markers, the layout and the table,
// all in the one transaction, so a file is never left half made.
void Table::Impl::CreateFile(std::string_view table_name) {
  table = std::string(table_name);
  qtable = Quoted(table);
  conn.Exec("PRAGMA application_id = " + std::to_string(kApplicationId) +
            "; PRAGMA user_version = " + std::to_string(kFormatVersion) +
            "; CREATE TABLE store_layout(table_name TEXT NOT NULL, position INTEGER NOT NULL, "
            "name TEXT NOT NULL, kind TEXT NOT NULL, width INTEGER NOT NULL, "
            "PRIMARY KEY(table_name, position)) STRICT");
  conn.Exec(CreateTableSql(table, layout, names));
  for (std::size_t i = 0; i < layout.size(); ++i) {
    Statement st = conn.Prepare("INSERT INTO store_layout VALUES(?1, ?2, ?3, ?4, ?5)");
    st.BindText(1, table);
    st.BindInt(2, static_cast<std::int64_t>(i));
    st.BindText(3, layout[i].name);
    st.BindText(4, KindName(layout[i].type));
    st.BindInt(5, layout[i].type == ColumnType::kText ? layout[i].width : 0);
    st.Run();
  }
}

// The layout given must be the one the file was made with, and the table's
// columns must still be the ones the store made.
void Table::Impl::CheckStoredLayout() {
  auto mismatch = [&](const std::string& why) {
    Fail(failure::kBadColumn, "table store: " + table + " does not have the expected layout: " + why);
  };
  Statement st = conn.Prepare(
      "SELECT name, kind, width FROM store_layout WHERE table_name = ?1 ORDER BY position");
  st.BindText(1, table);
  std::size_t i = 0;
  for (; st.Step(); ++i) {
    if (i >= layout.size()) mismatch("more columns");
    const Column& c = layout[i];
    if (!SameName(st.Text(0), c.name) || st.Text(1) != KindName(c.type) ||
        st.Int(2) != (c.type == ColumnType::kText ? c.width : 0))
      mismatch("column " + std::to_string(i + 1));
  }
  if (i != layout.size()) mismatch("fewer columns");

  Statement cols = conn.Prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  cols.BindText(1, table);
  std::size_t n = 0;
  for (; cols.Step(); ++n) {
    std::string want = n == 0 ? kSeq : n <= names.size() ? names[n - 1] : "";
    if (!SameName(cols.Text(0), want)) mismatch("column " + std::to_string(n));
  }
  if (n != names.size() + 1) mismatch("the table has " + std::to_string(n) + " columns");
}

namespace {
// How a key column compares, in every statement and in its SQL index: the
// collation sits on the index, not on the column, so the sqlite3 shell
// (which lacks it) can still read, sort and search the table, and change
// every column that is not a key.
std::string KeyTerm(const Column& c, const std::string& sql_name) {
  return c.type == ColumnType::kText ? Quoted(sql_name) + " COLLATE " + store::kFoldCollation : Quoted(sql_name);
}
}  // namespace

void Table::Impl::AddIndex(std::string name, int column) {
  const std::size_t c = static_cast<std::size_t>(column);
  const std::string k = KeyTerm(layout[c], names[c]);
  const std::string s = Quoted(kSeq);
  const std::string from = " FROM " + qtable;
  const std::string asc = " ORDER BY " + k + ", " + s + " LIMIT 1";
  const std::string desc = " ORDER BY " + k + " DESC, " + s + " DESC LIMIT 1";
  const std::string cols = "SELECT " + Quoted(names[c]) + ", " + s;
  IndexInfo info{std::move(name), column, {}, {}, {}, {}, {}, {}};
  info.first = cols + from + asc;
  info.last = cols + from + desc;
  // Equal keys first (those after the current one in _seq order), then the
  // next greater key: two seeks in the index, never a scan of equal keys.
  info.next = "SELECT * FROM (" + cols + from + " WHERE " + k + " = ?1 AND " + s + " > ?2 ORDER BY " + s +
              " LIMIT 1) UNION ALL SELECT * FROM (" + cols + from + " WHERE " + k + " > ?1" + asc + ") LIMIT 1";
  info.previous = "SELECT * FROM (" + cols + from + " WHERE " + k + " = ?1 AND " + s + " < ?2 ORDER BY " + s +
                  " DESC LIMIT 1) UNION ALL SELECT * FROM (" + cols + from + " WHERE " + k + " < ?1" + desc +
                  ") LIMIT 1";
  info.seek_ge = cols + from + " WHERE " + k + " >= ?1" + asc;
  info.seek_eq = cols + from + " WHERE " + k + " = ?1" + asc;
  indexes.push_back(std::move(info));
}

// The store's indexes are the SQL indexes named "<table>.<index>" on one
// column of the table.
void Table::Impl::LoadIndexes() {
  indexes.clear();
  const std::string prefix = table + ".";
  Statement st = conn.Prepare(
      "SELECT m.name, (SELECT group_concat(name, char(10)) FROM pragma_index_info(m.name)) "
      "FROM sqlite_schema AS m WHERE m.type = 'index' AND m.tbl_name = ?1 AND m.sql IS NOT NULL "
      "ORDER BY m.rowid");
  st.BindText(1, table);
  while (st.Step()) {
    std::string sql_name = st.Text(0);
    std::string column = st.Text(1);
    if (sql_name.size() <= prefix.size() || !SameName(sql_name.substr(0, prefix.size()), prefix)) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (SameName(names[i], column)) {
        AddIndex(sql_name.substr(prefix.size()), static_cast<int>(i));
        break;
      }
  }
}

Row Table::Impl::Normalize(const Row& row) const {
  if (row.size() != layout.size())
    Fail(failure::kBadColumn, "table store: a record of " + std::to_string(row.size()) + " columns for " +
                                  std::to_string(layout.size()));
  Row out;
  out.reserve(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) out.push_back(FitValue(layout[i], row[i], false));
  return out;
}

Table::Table(std::string_view file_name, std::string_view table_name, Layout layout, unsigned mode) {
  std::string path = ResolveName(file_name);
  if (!FileNameExists(path)) {
    // Made here rather than by SQLite so that the mode is the caller's
    // (SQLite's journal then takes the same mode).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) ThrowErrno();
    if (fd >= 0) ::close(fd);
    SyncFolderOf(path);
  }
  impl_ = std::make_unique<Impl>(path, table_name, std::move(layout));
}

Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

Table::Impl& Table::impl() const {
  if (!impl_) Fail(failure::kBadFileNumber, "table store: the table is closed");
  return *impl_;
}

void Table::CreateIndex(std::string_view index_name, bool unique, std::string_view column) {
  Impl& t = impl();
  if (index_name.empty()) Fail(failure::kIndexNotFound, "table store: an index without a name");
  int col = -1;
  for (std::size_t i = 0; i < t.layout.size(); ++i)
    if (SameName(t.layout[i].name, column)) {
      col = static_cast<int>(i);
      break;
    }
  if (col < 0) Fail(failure::kBadColumn, "table store: no column " + std::string(column));
  for (const IndexInfo& ix : t.indexes)
    if (SameName(ix.name, index_name)) {
      // Making an index that is already there is harmless; one of that name
      // on another column is a mistake.
      if (ix.column == col) return;
      Fail(failure::kBadColumn, "table store: index " + ix.name + " is on another column");
    }
  std::string sql = std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                    Quoted(t.table + "." + std::string(index_name)) + " ON " + t.qtable + "(" +
                    KeyTerm(t.layout[static_cast<std::size_t>(col)], t.names[static_cast<std::size_t>(col)]) + ")";
  t.conn.Exec(sql);
  t.AddIndex(std::string(index_name), col);
}

void Table::SelectIndex(std::string_view index_name) {
  Impl& t = impl();
  for (std::size_t i = 0; i < t.indexes.size(); ++i)
    if (SameName(t.indexes[i].name, index_name)) {
      t.current = static_cast<int>(i);
      MoveFirst();
      return;
    }
  Fail(failure::kIndexNotFound, "table store: no index " + std::string(index_name));
}

std::string Table::CurrentIndexName() const {
  const Impl& t = impl();
  return t.current < 0 ? std::string() : t.indexes[static_cast<std::size_t>(t.current)].name;
}

void Table::MoveFirst() {
  Impl& t = impl();
  Statement st = t.conn.Prepare(t.Current().first);
  if (!t.Position(st)) t.bof = t.eof = true;
}

void Table::MoveLast() {
  Impl& t = impl();
  Statement st = t.conn.Prepare(t.Current().last);
  if (!t.Position(st)) t.bof = t.eof = true;
}

void Table::MoveNext() {
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  if (t.eof) return;
  if (t.bof) return MoveFirst();
  Statement st = t.conn.Prepare(ix.next);
  st.Bind(1, t.key);
  st.BindInt(2, t.seq);
  if (!t.Position(st)) t.AtEnd();
}

void Table::MovePrevious() {
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  if (t.bof) return;
  if (t.eof) return MoveLast();
  Statement st = t.conn.Prepare(ix.previous);
  st.Bind(1, t.key);
  st.BindInt(2, t.seq);
  if (!t.Position(st)) t.AtBeginning();
}

void Table::SeekEqual(const Value& key) {
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  Value k = FitValue(t.layout[static_cast<std::size_t>(ix.column)], key, true);
  Statement st = t.conn.Prepare(ix.seek_eq);
  st.Bind(1, k);
  if (!t.Position(st)) t.AtEnd();
}

void Table::SeekGreaterOrEqual(const Value& key) {
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  Value k = FitValue(t.layout[static_cast<std::size_t>(ix.column)], key, true);
  Statement st = t.conn.Prepare(ix.seek_ge);
  st.Bind(1, k);
  if (!t.Position(st)) t.AtEnd();
}

bool Table::Bof() const { return impl().bof; }
bool Table::Eof() const { return impl().eof; }

Row Table::Retrieve() const {
  Impl& t = impl();
  t.RequireCurrent();
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < t.names.size(); ++i) sql += (i ? ", " : "") + Quoted(t.names[i]);
  sql += " FROM " + t.qtable + " WHERE " + Quoted(kSeq) + " = ?1";
  Statement st = t.conn.Prepare(sql);
  st.BindInt(1, t.seq);
  if (!st.Step()) Fail(failure::kNoCurrentRecord, "table store: the current record has gone");
  Row row;
  row.reserve(t.layout.size());
  for (std::size_t i = 0; i < t.layout.size(); ++i) {
    const Column& c = t.layout[i];
    int col = static_cast<int>(i);
    switch (c.type) {
      case ColumnType::kText: row.emplace_back(PadRight(st.Text(col), static_cast<std::size_t>(c.width))); break;
      case ColumnType::kInt16:
      case ColumnType::kInt32:
      case ColumnType::kInt64: row.emplace_back(st.Int(col)); break;
      case ColumnType::kDouble: row.emplace_back(st.Double(col)); break;
    }
  }
  return row;
}

void Table::Insert(const Row& row) {
  Impl& t = impl();
  Row values = t.Normalize(row);
  std::string sql = "INSERT INTO " + t.qtable + "(";
  std::string params;
  for (std::size_t i = 0; i < t.names.size(); ++i) {
    sql += (i ? ", " : "") + Quoted(t.names[i]);
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  sql += ") VALUES(" + params + ")";
  Statement st = t.conn.Prepare(sql);
  for (std::size_t i = 0; i < values.size(); ++i) st.Bind(static_cast<int>(i + 1), values[i]);
  st.Run();
  t.seq = t.conn.LastInsertRowid();
  if (t.current >= 0) t.key = values[static_cast<std::size_t>(t.Current().column)];
  t.bof = t.eof = false;
}

void Table::Update(const Row& row) {
  Impl& t = impl();
  t.RequireCurrent();
  Row values = t.Normalize(row);
  std::string sql = "UPDATE " + t.qtable + " SET ";
  for (std::size_t i = 0; i < t.names.size(); ++i)
    sql += (i ? ", " : "") + Quoted(t.names[i]) + " = ?" + std::to_string(i + 1);
  sql += " WHERE " + Quoted(kSeq) + " = ?" + std::to_string(t.names.size() + 1);
  Statement st = t.conn.Prepare(sql);
  for (std::size_t i = 0; i < values.size(); ++i) st.Bind(static_cast<int>(i + 1), values[i]);
  st.BindInt(static_cast<int>(values.size() + 1), t.seq);
  st.Run();
  if (t.conn.Changes() == 0) Fail(failure::kNoCurrentRecord, "table store: the current record has gone");
  // The record stays current at its new place in the order.
  if (t.current >= 0) t.key = values[static_cast<std::size_t>(t.Current().column)];
}

void Table::Delete() {
  Impl& t = impl();
  t.RequireCurrent();
  // Find the following record first, in the current order (or the order of
  // insertion when no index is selected).
  std::optional<std::pair<Value, std::int64_t>> following;
  {
    std::string sql = t.current >= 0 ? t.Current().next
                                     : "SELECT NULL, " + Quoted(kSeq) + " FROM " + t.qtable + " WHERE " +
                                           Quoted(kSeq) + " > ?2 ORDER BY " + Quoted(kSeq) + " LIMIT 1";
    Statement st = t.conn.Prepare(sql);
    if (t.current >= 0) st.Bind(1, t.key);
    st.BindInt(2, t.seq);
    if (st.Step()) following.emplace(st.Any(0), st.Int(1));
  }
  Statement del = t.conn.Prepare("DELETE FROM " + t.qtable + " WHERE " + Quoted(kSeq) + " = ?1");
  del.BindInt(1, t.seq);
  del.Run();
  if (t.conn.Changes() == 0) Fail(failure::kNoCurrentRecord, "table store: the current record has gone");
  if (following) {
    t.key = following->first;
    t.seq = following->second;
  } else {
    t.AtEnd();
  }
}

long Table::RecordCount() const {
  Impl& t = impl();
  return static_cast<long>(t.conn.QueryInt("SELECT count(*) FROM " + t.qtable));
}

void Table::Close() { impl_.reset(); }
bool Table::IsOpen() const { return impl_ != nullptr; }

void DeleteTableFile(std::string_view file_name) {
  std::string path = ResolveName(file_name);
  RemoveFileIfExists(path);
  // A journal left beside a file that is gone could be played into the
  // next file of that name; the store leaves none, but a crash may have.
  for (const char* side : {"-journal", "-wal", "-shm"}) RemoveFileIfExists(path + side);
}

}  // namespace quilop
