// What the table store's tests share: a record of every kind of column, a
// fixture with a fresh folder, and a look at a file through a plain SQLite
// connection that has nothing of the program's.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/storage/table_store.h"
#include "support/test_support.h"

namespace quilop {

namespace fs = std::filesystem;

// The failure number an operation raises, or 0 when it raises none.
inline int FailureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

// A record much like the catalogue's, with every kind of column.
inline Layout ItemLayout() {
  return {{"CODE", ColumnType::kText, 3},
          {"NAME", ColumnType::kText, 30},
          {"PRICE", ColumnType::kInt32, 0},
          {"QTY", ColumnType::kInt16, 0},
          {"SHARE", ColumnType::kDouble, 0}};
}

inline Row Item(std::string code, std::string name = "x", std::int64_t price = 0) {
  return {std::move(code), std::move(name), price, std::int64_t{0}, 0.0};
}

inline std::string Trimmed(const Value& v) {
  std::string s = TextOf(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using Names = std::vector<std::string>;

// The rows of a query on a connection with nothing of the program's (no
// collation, no settings), each row's columns joined with '|'.
inline Names PlainQuery(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  Names rows;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"cannot open " + file};
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
  } else {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row += (i ? "|" : "") + std::string(text ? text : "NULL");
      }
      rows.push_back(row);
    }
    if (rc != SQLITE_DONE) rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

class TableStoreTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;

  static Table OpenItems(std::string_view file = "ITEMS.DAT") {
    return Table(file, "tabella", ItemLayout());
  }
  // A table with both indexes and the given (code, name) records, in that
  // order of insertion.
  static Table Filled(const std::vector<std::pair<std::string, std::string>>& items) {
    Table t = OpenItems();
    t.CreateIndex("Code", false, "CODE");
    t.CreateIndex("Name", false, "NAME");
    for (const auto& [code, name] : items) t.Insert(Item(code, name));
    return t;
  }
  // The current record's trimmed column, or "<bof>" / "<eof>".
  static std::string At(const Table& t, int column = 1) {
    if (t.Eof()) return "<eof>";
    if (t.Bof()) return "<bof>";
    return Trimmed(t.Retrieve()[static_cast<std::size_t>(column)]);
  }
  // Every record's trimmed column in the order of the current index,
  // walked forwards from the first.
  static std::vector<std::string> Forwards(Table& t, int column = 1) {
    std::vector<std::string> out;
    for (t.MoveFirst(); !t.Eof(); t.MoveNext()) out.push_back(At(t, column));
    return out;
  }
  static std::vector<std::string> Backwards(Table& t, int column = 1) {
    std::vector<std::string> out;
    for (t.MoveLast(); !t.Bof(); t.MovePrevious()) out.push_back(At(t, column));
    return out;
  }
  // Every whole record in the order of the index.
  static std::vector<Row> Rows(Table& t, std::string_view index) {
    t.SelectIndex(index);
    std::vector<Row> out;
    for (; !t.Eof(); t.MoveNext()) out.push_back(t.Retrieve());
    return out;
  }
};

// The names in the current folder.
inline Names FolderContents() {
  Names names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quilop
