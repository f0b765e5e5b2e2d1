// The table store on SQLite. One table file is one database holding:
//  - the table itself, STRICT, with "_seq" INTEGER PRIMARY KEY (the order of
//    insertion, which orders equal keys) followed by the layout's columns;
//    texts are TEXT in UTF-8, their exact width in characters and the
//    integers' range guarded by CHECK constraints;
//  - store_layout, the layout as the program gave it (names, kinds, widths),
//    checked at every open so a program and a file that disagree stop
//    before anything is read or written;
//  - one SQL index per store index, named "<table>.<index>": on
//    upper(column) for a text, on the column for a number. SQLite's own
//    upper() folds a to z and nothing else, which is the store's rule, and
//    every SQLite tool has it, so any tool can check and change the file.
//    The list of indexes is read back from the schema, so there is one
//    truth only.
// The current position is (index, key, _seq), the key as the index holds
// it; every move is one statement that seeks in the index, whatever the
// size of the table.
//
// The first layout (version 1) held the texts as raw code page 437 bytes
// and collated the text indexes with FOLD_AZ, a collation of the program's
// own, which no other tool has; such a file is converted when it is opened.
#include "platform/storage/table_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/fixed_text.h"
#include "platform/storage/sqlite_db.h"

namespace quilop {
namespace {

using store::Connection;
using store::Quoted;
using store::Statement;

// Marks a database as a table file of this store ("QTBL"), and the version
// of the layout described at the top of this file.
constexpr std::int64_t kApplicationId = 0x5154424C;
constexpr std::int64_t kFormatVersion = 2;
constexpr std::int64_t kFirstFormatVersion = 1;
constexpr char kSeq[] = "_seq";

// The smallest page SQLite writes: a database file that is not empty holds
// at least one.
constexpr off_t kSmallestDatabase = 512;

// Texts cross the store's boundary here: code page 437 inside the program,
// UTF-8 in the file, one character for one byte both ways. Byte 0 has no
// glyph of its own (the screen shows a blank), so it is stored as U+2400,
// the symbol for null, and a text keeps every byte and its width.
constexpr std::string_view kNulGlyph = "\xE2\x90\x80";

bool PlainAscii(std::string_view text) {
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

constexpr ColumnType kKinds[] = {ColumnType::kText, ColumnType::kInt16, ColumnType::kInt32,
                                 ColumnType::kInt64, ColumnType::kDouble};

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

// Each public call below is one retry unit (failure.h): its first line runs
// it again inside AsRetryUnit, which repeats the whole call when a device was
// not ready. A change that failed has been undone by SQLite by then, and the
// position is only moved once a statement has succeeded. Inside a batch (an
// open transaction) a call is not repeated on its own: the failure undoes
// the batch, the unit of whoever made it.
template <typename ImplPointer>
bool OnItsOwn(const ImplPointer& impl) {
  return impl == nullptr || sqlite3_get_autocommit(impl->conn.handle()) != 0;
}

struct IndexInfo {
  std::string name;  // as created
  int column;        // in the layout
  // The statements of this index, built once.
  std::string first, last, next, previous, seek_ge, seek_eq;
};

// True for a file SQLite may take as a database: empty (a new one) or at
// least one page long. SQLite itself takes a file of one byte for an empty
// database, and the store would then make a new table over what was a
// damaged file.
bool EmptyOrWhole(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowErrno();
  return st.st_size == 0 || st.st_size >= kSmallestDatabase;
}

// Deletes a scratch table's file when the table goes; declared before the
// connection so that the connection is closed first.
struct ScratchFile {
  std::string path;  // empty for a table that is kept
  ~ScratchFile() {
    // Nothing to flush: the file is thrown away.
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

struct Table::Impl {
  Impl(const std::string& file, std::string_view table_name, Layout given, bool scratch, bool read_only)
      : scratch_file{scratch ? file : std::string()},
        path(file),
        conn(file, read_only ? store::Durability::kReadOnly
                   : scratch ? store::Durability::kScratch
                             : store::Durability::kDurable),
        read_only(read_only),
        layout(std::move(given)),
        names(SqlNames(layout)) {
    Open(table_name);
  }

  ScratchFile scratch_file;
  std::string path;
  Connection conn;
  bool read_only;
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
  bool in_batch = false;  // a Batch holds a transaction open

  void Open(std::string_view table_name);
  void CreateFile(std::string_view table_name);
  void ConvertFromFirstLayout();
  void ConvertTableFromFirstLayout(const std::string& name);
  Layout StoredLayout(const std::string& name);
  void CheckStoredLayout();
  void LoadIndexes();
  void AddIndex(std::string name, int column);

  // Before a change: inside a batch the transaction must still be there.
  // SQLite undoes a whole transaction by itself after some failures (a
  // full disk, no memory); a change made after that would be committed on
  // its own, outside the batch that was meant to hold it.
  void CheckBatch() const {
    if (in_batch && conn.Autocommit())
      Fail(failure::kTableStore, "table store: the batch was undone by an earlier failure");
  }
  // Undoes an open batch; the table is left without a current record.
  void UndoBatch() noexcept {
    sqlite3_exec(conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    in_batch = false;
    eof = true;
    try {
      bof = Empty();
    } catch (...) {
      bof = true;
    }
  }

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
  // The query first: a call that fails in it must leave the position as it
  // was, to be repeated.
  void AtEnd() {
    const bool empty = Empty();
    eof = true;
    bof = empty;
  }
  void AtBeginning() {
    const bool empty = Empty();
    bof = true;
    eof = empty;
  }
};

void Table::Impl::Open(std::string_view table_name) {
  if (table_name.empty()) Fail(failure::kTableNotFound, "table store: a table without a name");
  CheckLayout(layout);
  // A damaged file is refused here, before anything is read from it.
  std::string check = conn.QueryText("PRAGMA quick_check");
  // A page the disk would not give back is a disk that failed, not a
  // damaged file: the check reports it in its text rather than failing.
  if (check.find("error code=" + std::to_string(SQLITE_IOERR_READ)) != std::string::npos)
    Fail(failure::kDeviceIo, "table store: the disk failed while reading (" + check + ")");
  if (check != "ok") Fail(failure::kNotATableFile, "table store: damaged file (" + check + ")");

  store::Transaction tx(conn);
  if (conn.QueryInt("SELECT count(*) FROM sqlite_schema") == 0) {
    if (read_only) Fail(failure::kTableNotFound, "table store: no table " + std::string(table_name));
    // Asked with the transaction's lock held, and after SQLite has rolled
    // back any journal left by a crash (which may give a file back its
    // length).
    if (!EmptyOrWhole(path)) Fail(failure::kNotATableFile, "table store: a file cut inside its header");
    CreateFile(table_name);
  } else {
    const std::int64_t version = conn.QueryInt("PRAGMA user_version");
    if (conn.QueryInt("PRAGMA application_id") != kApplicationId || version < kFirstFormatVersion ||
        version > kFormatVersion)
      Fail(failure::kNotATableFile, "table store: not a table file");
    if (version == kFirstFormatVersion) {
      if (read_only) Fail(failure::kNotATableFile, "table store: a file of the first layout, opened for reading only");
      ConvertFromFirstLayout();
    }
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

// The layout a table of the file was made with, as store_layout keeps it.
Layout Table::Impl::StoredLayout(const std::string& name) {
  Layout stored;
  Statement st = conn.Prepare(
      "SELECT name, kind, width FROM store_layout WHERE table_name = ?1 ORDER BY position");
  st.BindText(1, name);
  while (st.Step()) {
    Column c{st.Text(0), ColumnType::kText, static_cast<int>(st.Int(2))};
    const std::string kind = st.Text(1);
    bool known = false;
    for (ColumnType type : kKinds)
      if (kind == KindName(type)) {
        c.type = type;
        known = true;
      }
    if (!known) Fail(failure::kNotATableFile, "table store: a column of unknown kind " + kind);
    stored.push_back(std::move(c));
  }
  return stored;
}

// Every table of a file of the first layout, rebuilt the current way inside
// the open's transaction: a failure or a crash on the way leaves the file
// as it was, still of the first layout.
void Table::Impl::ConvertFromFirstLayout() {
  std::vector<std::string> tables;
  {
    Statement st = conn.Prepare("SELECT DISTINCT table_name FROM store_layout ORDER BY table_name");
    while (st.Step()) tables.push_back(st.Text(0));
  }
  for (const std::string& name : tables) ConvertTableFromFirstLayout(name);
  conn.Exec("PRAGMA user_version = " + std::to_string(kFormatVersion));
}

// The rows move to a new table of the current layout with their _seq (the
// order among equal keys), their texts converted; the store's indexes are
// made again under their names. The CHECK of a text changes from bytes to
// characters, and a column's CHECK cannot be altered in place.
void Table::Impl::ConvertTableFromFirstLayout(const std::string& name) {
  const Layout stored = StoredLayout(name);
  CheckLayout(stored);
  const std::vector<std::string> columns = SqlNames(stored);

  struct OldIndex {
    std::string sql_name;
    bool unique;
    std::size_t column;
  };
  std::vector<OldIndex> old_indexes;
  {
    Statement st = conn.Prepare(
        "SELECT m.name, (SELECT l.\"unique\" FROM pragma_index_list(m.tbl_name) AS l WHERE l.name = m.name), "
        "(SELECT group_concat(name, char(10)) FROM pragma_index_info(m.name)) "
        "FROM sqlite_schema AS m WHERE m.type = 'index' AND m.tbl_name = ?1 AND m.sql IS NOT NULL "
        "ORDER BY m.rowid");
    st.BindText(1, name);
    const std::string prefix = name + ".";
    while (st.Step()) {
      const std::string sql_name = st.Text(0);
      // Only the store's own indexes are carried over.
      if (sql_name.size() <= prefix.size() || !SameName(sql_name.substr(0, prefix.size()), prefix)) continue;
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameName(columns[i], st.Text(2))) old_indexes.push_back({sql_name, st.Int(1) != 0, i});
    }
  }

  const std::string fresh = name + "~converted";
  conn.Exec(CreateTableSql(fresh, stored, columns));
  std::string select = "SELECT " + Quoted(kSeq);
  std::string insert = "INSERT INTO " + Quoted(fresh) + "(" + Quoted(kSeq);
  std::string params = "?1";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    select += ", " + Quoted(columns[i]);
    insert += ", " + Quoted(columns[i]);
    params += ", ?" + std::to_string(i + 2);
  }
  select += " FROM " + Quoted(name) + " ORDER BY " + Quoted(kSeq);
  insert += ") VALUES(" + params + ")";
  {
    Statement from = conn.Prepare(select);
    while (from.Step()) {
      Statement to = conn.Prepare(insert);
      to.BindInt(1, from.Int(0));
      for (std::size_t i = 0; i < stored.size(); ++i) {
        const int col = static_cast<int>(i + 1);
        switch (stored[i].type) {
          case ColumnType::kText: to.BindText(col + 1, ToStored(from.Text(col))); break;
          case ColumnType::kInt16:
          case ColumnType::kInt32:
          case ColumnType::kInt64: to.BindInt(col + 1, from.Int(col)); break;
          case ColumnType::kDouble: to.BindDouble(col + 1, from.Double(col)); break;
        }
      }
      to.Run();
    }
  }
  conn.Exec("DROP TABLE " + Quoted(name));
  conn.Exec("ALTER TABLE " + Quoted(fresh) + " RENAME TO " + Quoted(name));
  for (const OldIndex& ix : old_indexes)
    conn.Exec(IndexSql(ix.unique, ix.sql_name, name, stored[ix.column], columns[ix.column]));
}

void Table::Impl::AddIndex(std::string name, int column) {
  const std::size_t c = static_cast<std::size_t>(column);
  const std::string k = KeyTerm(layout[c], names[c]);
  const std::string s = Quoted(kSeq);
  const std::string from = " FROM " + qtable;
  const std::string asc = " ORDER BY " + k + ", " + s + " LIMIT 1";
  const std::string desc = " ORDER BY " + k + " DESC, " + s + " DESC LIMIT 1";
  // The key as the index holds it, so SQLite reads it from the index.
  const std::string cols = "SELECT " + k + ", " + s;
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
  // Ordered by _seq alone: with the key fixed, SQLite sees that the index
  // gives that order only when the ORDER BY does not name the key again
  // (for an index on an expression it would sort every equal key instead).
  info.seek_eq = cols + from + " WHERE " + k + " = ?1 ORDER BY " + s + " LIMIT 1";
  indexes.push_back(std::move(info));
}

// The store's indexes are the SQL indexes named "<table>.<index>" that the
// store would make on one column. SQLite keeps the statement that made an
// index as it was written (and so do the tools that copy or rebuild a
// file), so the statement tells the column and that the key is the one the
// store seeks with; an index made otherwise is not the store's.
void Table::Impl::LoadIndexes() {
  indexes.clear();
  const std::string prefix = table + ".";
  Statement st = conn.Prepare(
      "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL "
      "ORDER BY rowid");
  st.BindText(1, table);
  while (st.Step()) {
    const std::string sql_name = st.Text(0);
    const std::string sql = st.Text(1);
    if (sql_name.size() <= prefix.size() || !SameName(sql_name.substr(0, prefix.size()), prefix)) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (sql == IndexSql(false, sql_name, table, layout[i], names[i]) ||
          sql == IndexSql(true, sql_name, table, layout[i], names[i])) {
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
  for (std::size_t i = 0; i < row.size(); ++i) out.push_back(StoredValue(layout[i], row[i]));
  return out;
}

Table::Table(std::string_view file_name, std::string_view table_name, Layout layout, unsigned mode)
    : Table(file_name, table_name, std::move(layout), TableOptions{mode, false, false}) {}

Table::Table(std::string_view file_name, std::string_view table_name, Layout layout, TableOptions options) {
  // The opening is a retry unit too, so the layout is copied for each try.
  AsRetryUnit([&] {
    std::string path = ResolveName(file_name);
    // A scratch file left by a run that did not end holds nothing anyone
    // needs, and may be damaged: it was never flushed.
    if (options.scratch) {
      DeleteTableFile(path);
      path = ResolveName(file_name);
    }
    if (options.read_only) {
      if (!FileNameExists(path)) Fail(failure::kFileNotFound, std::string(file_name) + ": file not found");
    } else if (!FileNameExists(path)) {
      // Made here rather than by SQLite so that the mode is the caller's
      // (SQLite's journal then takes the same mode).
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
      if (fd < 0 && errno != EEXIST) ThrowErrno(file_name);
      if (fd >= 0) ::close(fd);
      if (!options.scratch) SyncFolderOf(path);
    }
    impl_ = std::make_unique<Impl>(path, table_name, layout, options.scratch, options.read_only);
  });
}

Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

Table::Impl& Table::impl() const {
  if (!impl_) Fail(failure::kBadFileNumber, "table store: the table is closed");
  return *impl_;
}

void Table::CreateIndex(std::string_view index_name, bool unique, std::string_view column) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return CreateIndex(index_name, unique, column); }, OnItsOwn(impl_));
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
  t.CheckBatch();
  const auto c = static_cast<std::size_t>(col);
  t.conn.Exec(IndexSql(unique, t.table + "." + std::string(index_name), t.table, t.layout[c], t.names[c]));
  t.AddIndex(std::string(index_name), col);
}

void Table::SelectIndex(std::string_view index_name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return SelectIndex(index_name); }, OnItsOwn(impl_));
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
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return MoveFirst(); }, OnItsOwn(impl_));
  Impl& t = impl();
  Statement st = t.conn.Prepare(t.Current().first);
  if (!t.Position(st)) t.bof = t.eof = true;
}

void Table::MoveLast() {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return MoveLast(); }, OnItsOwn(impl_));
  Impl& t = impl();
  Statement st = t.conn.Prepare(t.Current().last);
  if (!t.Position(st)) t.bof = t.eof = true;
}

void Table::MoveNext() {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return MoveNext(); }, OnItsOwn(impl_));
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
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return MovePrevious(); }, OnItsOwn(impl_));
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  if (t.bof) return;
  if (t.eof) return MoveLast();
  Statement st = t.conn.Prepare(ix.previous);
  st.Bind(1, t.key);
  st.BindInt(2, t.seq);
  if (!t.Position(st)) t.AtBeginning();
}

namespace {
// A seek key as the index holds its keys.
Value SeekKey(const Column& c, const Value& key) {
  Value fitted = FitValue(c, key, true);
  if (c.type == ColumnType::kText) return UpperAscii(ToStored(TextOf(fitted)));
  return fitted;
}
}  // namespace

void Table::SeekEqual(const Value& key) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return SeekEqual(key); }, OnItsOwn(impl_));
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  Value k = SeekKey(t.layout[static_cast<std::size_t>(ix.column)], key);
  Statement st = t.conn.Prepare(ix.seek_eq);
  st.Bind(1, k);
  if (!t.Position(st)) t.AtEnd();
}

void Table::SeekGreaterOrEqual(const Value& key) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return SeekGreaterOrEqual(key); }, OnItsOwn(impl_));
  Impl& t = impl();
  const IndexInfo& ix = t.Current();
  Value k = SeekKey(t.layout[static_cast<std::size_t>(ix.column)], key);
  Statement st = t.conn.Prepare(ix.seek_ge);
  st.Bind(1, k);
  if (!t.Position(st)) t.AtEnd();
}

bool Table::Bof() const { return impl().bof; }
bool Table::Eof() const { return impl().eof; }

Row Table::Retrieve() const {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return Retrieve(); }, OnItsOwn(impl_));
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
      case ColumnType::kText:
        // Padded or cut once more: a tool may have written anything that
        // passes the CHECK, a text that is not UTF-8 included.
        row.emplace_back(PadRight(FromStored(st.Text(col)), static_cast<std::size_t>(c.width)));
        break;
      case ColumnType::kInt16:
      case ColumnType::kInt32:
      case ColumnType::kInt64: row.emplace_back(st.Int(col)); break;
      case ColumnType::kDouble: row.emplace_back(st.Double(col)); break;
    }
  }
  return row;
}

void Table::Insert(const Row& row) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return Insert(row); }, OnItsOwn(impl_));
  Impl& t = impl();
  t.CheckBatch();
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
  if (t.current >= 0) {
    const auto c = static_cast<std::size_t>(t.Current().column);
    t.key = IndexKey(t.layout[c], values[c]);
  }
  t.bof = t.eof = false;
}

void Table::Update(const Row& row) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return Update(row); }, OnItsOwn(impl_));
  Impl& t = impl();
  t.RequireCurrent();
  t.CheckBatch();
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
  if (t.current >= 0) {
    const auto c = static_cast<std::size_t>(t.Current().column);
    t.key = IndexKey(t.layout[c], values[c]);
  }
}

void Table::Delete() {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return Delete(); }, OnItsOwn(impl_));
  Impl& t = impl();
  t.RequireCurrent();
  t.CheckBatch();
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
  // Whether anything is left, known before the change: nothing after it may
  // fail, or the repeated call would find its record gone.
  bool others_left = following.has_value();
  if (!others_left) {
    Statement st = t.conn.Prepare("SELECT 1 FROM " + t.qtable + " WHERE " + Quoted(kSeq) + " <> ?1 LIMIT 1");
    st.BindInt(1, t.seq);
    others_left = st.Step();
  }
  Statement del = t.conn.Prepare("DELETE FROM " + t.qtable + " WHERE " + Quoted(kSeq) + " = ?1");
  del.BindInt(1, t.seq);
  del.Run();
  if (t.conn.Changes() == 0) Fail(failure::kNoCurrentRecord, "table store: the current record has gone");
  if (following) {
    t.key = following->first;
    t.seq = following->second;
  } else {
    t.eof = true;
    t.bof = !others_left;
  }
}

long Table::RecordCount() const {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return RecordCount(); }, OnItsOwn(impl_));
  Impl& t = impl();
  return static_cast<long>(t.conn.QueryInt("SELECT count(*) FROM " + t.qtable));
}

void Table::Close() { impl_.reset(); }
bool Table::IsOpen() const { return impl_ != nullptr; }

Table::Batch::Batch(Table& table) : table_(table) {
  Impl& t = table.impl();
  if (t.in_batch) Fail(failure::kIllegalCall, "table store: a batch is already open on this table");
  t.conn.Exec("BEGIN IMMEDIATE");
  t.in_batch = true;
}

Table::Batch::~Batch() {
  // A table closed meanwhile took the transaction with it: closing a
  // connection rolls back what it has not committed.
  if (open_ && table_.impl_ && table_.impl_->in_batch) table_.impl_->UndoBatch();
}

void Table::Batch::Commit() {
  Impl& t = table_.impl();
  if (!open_ || !t.in_batch) Fail(failure::kIllegalCall, "table store: the batch is not open");
  t.CheckBatch();
  t.conn.Exec("COMMIT");
  t.in_batch = false;
  open_ = false;
}

void DeleteTableFile(std::string_view file_name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { DeleteTableFile(file_name); });
  std::string path = ResolveName(file_name);
  RemoveFileIfExists(path);
  // A journal left beside a file that is gone could be played into the
  // next file of that name; the store leaves none, but a crash may have.
  for (const char* side : {"-journal", "-wal", "-shm"}) RemoveFileIfExists(path + side);
}

}  // namespace quilop
