// A thin layer over the SQLite C API for the table store: one connection
// with its cache of prepared statements, statements that reset themselves,
// and the mapping of SQLite result codes to failure numbers. Only the table
// store includes this header; nothing outside platform/ sees SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/storage/table_layout.h"

namespace quilop::store {

// The collation of the first layout's text indexes: a to z compare as A to
// Z, every other byte as its own unsigned value. The current layout needs
// nothing of the program's own (its indexes are on upper(column)); the
// collation is still registered so that a file of the first layout can be
// checked and converted.
inline constexpr char kFoldCollation[] = "FOLD_AZ";
int FoldCompare(std::string_view a, std::string_view b);

// The failure number for an SQLite result code (extended codes welcome).
int FailureForSqlite(sqlite3* db, int rc);
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc);

// An SQL identifier in double quotes.
std::string Quoted(std::string_view name);

// A prepared statement lent out of a connection's cache for one use; it is
// reset and its bindings cleared when it goes out of scope, so a failure in
// the middle never leaves a statement holding a read lock.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindText(int i, std::string_view text);
  void BindInt(int i, std::int64_t value);
  void BindDouble(int i, double value);
  void Bind(int i, const Value& value);

  // Runs one step: true when a row came, false when done; fails otherwise.
  bool Step();
  // Steps to the end, for statements that return no rows.
  void Run();

  int ColumnType(int i) const { return sqlite3_column_type(stmt_, i); }
  std::string Text(int i) const;
  std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
  double Double(int i) const { return sqlite3_column_double(stmt_, i); }
  // The value as it is stored: text, whole number or double.
  Value Any(int i) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// How a connection keeps its changes: kDurable flushes every commit to disk
// with a rollback journal beside the file; kScratch keeps the journal in
// memory and never flushes, for a work table that is thrown away.
// kReadOnly opens an existing file for reading only and changes nothing.
enum class Durability { kDurable, kScratch, kReadOnly };

// One open database file, with the collation registered and the settings
// the store relies on applied.
class Connection {
 public:
  explicit Connection(const std::string& path, Durability durability = Durability::kDurable);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A cached statement for the SQL text (prepared on first use).
  Statement Prepare(const std::string& sql);
  // Runs SQL that returns nothing (several statements allowed), uncached.
  void Exec(const std::string& sql);
  // The first column of the first row of a query, as text ("" for none).
  std::string QueryText(const std::string& sql);
  std::int64_t QueryInt(const std::string& sql);

  // False while a transaction is open.
  bool Autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
  std::int64_t LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// An explicit transaction, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

}  // namespace quilop::store
