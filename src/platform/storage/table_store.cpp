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
// own, which no other tool has; such a file is converted when it is opened
// (table_old_layout.cpp). The value conversion is table_values.cpp.
#include "platform/storage/table_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/fixed_text.h"
#include "platform/storage/table_impl.h"

namespace quilop {

using store::Connection;
using store::Quoted;
using store::Statement;
using namespace store;

namespace {


// The smallest page SQLite writes: a database file that is not empty holds
// at least one.
constexpr off_t kSmallestDatabase = 512;

// True for a file SQLite may take as a database: empty (a new one) or at
// least one page long. SQLite itself takes a file of one byte for an empty
// database, and the store would then make a new table over what was a
// damaged file.
bool EmptyOrWhole(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowErrno();
  return st.st_size == 0 || st.st_size >= kSmallestDatabase;
}

}  // namespace

void Table::Impl::Open(std::string_view table_name) {
  if (table_name.empty()) Fail(failure::kTableNotFound, "table store: a table without a name");
  CheckLayout(layout);
  // A damaged file is refused here, before anything is read from it.
  // The table's own file only: a plain quick_check would also open the
  // connection's empty temporary database, with a page cache of its own.
  std::string check = conn.QueryText("PRAGMA main.quick_check");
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

Table::Table(std::string_view file_name, std::string_view table_name, Layout layout, TableOptions options)
    : Table(nullptr, file_name, table_name, std::move(layout), options) {}

Table::Table(Retry& retry, std::string_view file_name, std::string_view table_name, Layout layout,
             TableOptions options)
    : Table(&retry, file_name, table_name, std::move(layout), options) {}

Table::Table(Retry* retry, std::string_view file_name, std::string_view table_name, const Layout& layout,
             TableOptions options) {
  // The opening is a retry unit too, so the layout is copied for each try.
  // A file made by a try whose flush of the folder failed is there for the
  // next try, which must flush the folder all the same.
  bool made_file = false;
  auto open = [&] {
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
      if (fd >= 0) {
        ::close(fd);
        made_file = true;
      }
    }
    if (made_file && !options.scratch) SyncFolderOf(path);
    impl_ = std::make_unique<Impl>(path, table_name, layout, options.scratch, options.read_only);
    impl_->retry = retry;
  };
  if (retry == nullptr)
    open();
  else
    retry->Unit(open);
}

// Each public call below is one retry unit of the table's Retry (the rule in
// platform/retry.h): the whole call is repeated when a device was not ready.
// A change that failed has been undone by SQLite by then, and the position
// is only moved once a statement has succeeded. Inside a batch (an open
// transaction) a call is not repeated on its own: the failure undoes the
// batch, the unit of whoever made it. A table opened without a Retry asks
// nobody.
template <typename Op>
auto Table::Unit(Op&& op) const -> decltype(op()) {
  if (impl_ == nullptr || impl_->retry == nullptr) return op();
  return impl_->retry->Unit(op, OnItsOwn(impl_) ? RetryOn::kNotReady : RetryOn::kNothing);
}

Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

Table::Impl& Table::impl() const {
  if (!impl_) Fail(failure::kBadFileNumber, "table store: the table is closed");
  return *impl_;
}

void Table::CreateIndex(std::string_view index_name, bool unique, std::string_view column) {
  return Unit([&] {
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
  });
}

void Table::SelectIndex(std::string_view index_name) {
  return Unit([&] {
    Impl& t = impl();
    for (std::size_t i = 0; i < t.indexes.size(); ++i)
      if (SameName(t.indexes[i].name, index_name)) {
        t.current = static_cast<int>(i);
        MoveFirst();
        return;
      }
    Fail(failure::kIndexNotFound, "table store: no index " + std::string(index_name));
  });
}

std::string Table::CurrentIndexName() const {
  const Impl& t = impl();
  return t.current < 0 ? std::string() : t.indexes[static_cast<std::size_t>(t.current)].name;
}

void Table::MoveFirst() {
  return Unit([&] {
    Impl& t = impl();
    Statement st = t.conn.Prepare(t.Current().first);
    if (!t.Position(st)) t.bof = t.eof = true;
  });
}

void Table::MoveLast() {
  return Unit([&] {
    Impl& t = impl();
    Statement st = t.conn.Prepare(t.Current().last);
    if (!t.Position(st)) t.bof = t.eof = true;
  });
}

void Table::MoveNext() {
  return Unit([&] {
    Impl& t = impl();
    const IndexInfo& ix = t.Current();
    if (t.eof) return;
    if (t.bof) return MoveFirst();
    Statement st = t.conn.Prepare(ix.next);
    st.Bind(1, t.key);
    st.BindInt(2, t.seq);
    if (!t.Position(st)) t.AtEnd();
  });
}

void Table::MovePrevious() {
  return Unit([&] {
    Impl& t = impl();
    const IndexInfo& ix = t.Current();
    if (t.bof) return;
    if (t.eof) return MoveLast();
    Statement st = t.conn.Prepare(ix.previous);
    st.Bind(1, t.key);
    st.BindInt(2, t.seq);
    if (!t.Position(st)) t.AtBeginning();
  });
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
  return Unit([&] {
    Impl& t = impl();
    const IndexInfo& ix = t.Current();
    Value k = SeekKey(t.layout[static_cast<std::size_t>(ix.column)], key);
    Statement st = t.conn.Prepare(ix.seek_eq);
    st.Bind(1, k);
    if (!t.Position(st)) t.AtEnd();
  });
}

void Table::SeekGreaterOrEqual(const Value& key) {
  return Unit([&] {
    Impl& t = impl();
    const IndexInfo& ix = t.Current();
    Value k = SeekKey(t.layout[static_cast<std::size_t>(ix.column)], key);
    Statement st = t.conn.Prepare(ix.seek_ge);
    st.Bind(1, k);
    if (!t.Position(st)) t.AtEnd();
  });
}

bool Table::Bof() const { return impl().bof; }
bool Table::Eof() const { return impl().eof; }

Row Table::Retrieve() const {
  return Unit([&] {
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
  });
}

void Table::Insert(const Row& row) {
  return Unit([&] {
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
  });
}

void Table::Update(const Row& row) {
  return Unit([&] {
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
  });
}

void Table::Delete() {
  return Unit([&] {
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
  });
}

long Table::RecordCount() const {
  return Unit([&] {
    Impl& t = impl();
    return static_cast<long>(t.conn.QueryInt("SELECT count(*) FROM " + t.qtable));
  });
}

void Table::AskThrough(Retry* retry) { impl().retry = retry; }
std::vector<Table::OrderedRecord> Table::AllInOrder() const {
  return Unit([&] {
    Impl& t = impl();
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < t.names.size(); ++i) sql += (i ? ", " : "") + Quoted(t.names[i]);
    sql += " FROM " + t.qtable + " ORDER BY ";
    // Equal keys in the order of insertion, as the moves and seeks take them.
    if (t.current >= 0) {
      const std::size_t c = static_cast<std::size_t>(t.Current().column);
      sql += KeyTerm(t.layout[c], t.names[c]) + ", ";
    }
    sql += Quoted(kSeq);
    Statement st = t.conn.Prepare(sql);
    std::vector<OrderedRecord> records;
    while (st.Step()) {
      OrderedRecord record;
      record.row.reserve(t.layout.size());
      for (std::size_t i = 0; i < t.layout.size(); ++i) {
        const Column& c = t.layout[i];
        const int col = static_cast<int>(i);
        switch (c.type) {
          case ColumnType::kText: {
            // Read back as Retrieve reads it; a key that does not come back
            // to the same stored text cannot be sought.
            const std::string stored = st.Text(col);
            std::string text = FromStored(stored);
            if (t.current >= 0 && static_cast<int>(i) == t.Current().column && ToStored(text) != stored)
              record.seekable = false;
            record.row.emplace_back(PadRight(text, static_cast<std::size_t>(c.width)));
            break;
          }
          case ColumnType::kInt16:
          case ColumnType::kInt32:
          case ColumnType::kInt64: record.row.emplace_back(st.Int(col)); break;
          case ColumnType::kDouble: record.row.emplace_back(st.Double(col)); break;
        }
      }
      records.push_back(std::move(record));
    }
    return records;
  });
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
  std::string path = ResolveName(file_name);
  RemoveFileIfExists(path);
  // A journal left beside a file that is gone could be played into the
  // next file of that name; the store leaves none, but a crash may have.
  for (const char* side : {"-journal", "-wal", "-shm"}) RemoveFileIfExists(path + side);
}

}  // namespace quilop
