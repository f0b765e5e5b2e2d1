// The open table of the table store (a private part of the store): what
// table_store.cpp and the old-layout conversion (table_old_layout.cpp)
// share. The file's layout is described at the top of table_store.cpp.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/sqlite_db.h"
#include "platform/storage/table_store.h"
#include "platform/storage/table_values.h"

namespace quilop {
namespace store {

// Marks a database as a table file of this store ("QTBL"), and the version
// of the layout described at the top of table_store.cpp.
inline constexpr std::int64_t kApplicationId = 0x5154424C;
inline constexpr std::int64_t kFormatVersion = 2;
inline constexpr std::int64_t kFirstFormatVersion = 1;


// True when a call may be repeated on its own: no batch holds a
// transaction open (table_store.cpp).
template <typename ImplPointer>
inline bool OnItsOwn(const ImplPointer& impl) {
  return impl == nullptr || sqlite3_get_autocommit(impl->conn.handle()) != 0;
}

struct IndexInfo {
  std::string name;  // as created
  int column;        // in the layout
  // The statements of this index, built once.
  std::string first, last, next, previous, seek_ge, seek_eq;
};

// Deletes a scratch table's file when the table goes; declared before the
// connection so that the connection is closed first.
struct ScratchFile {
  std::string path;  // empty for a table that is kept
  ~ScratchFile() {
    // Nothing to flush: the file is thrown away.
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace store

// The store's private parts are named as the store's own files name them.
using namespace store;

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
  bool read_only;  // TableOptions::read_only: nothing created, converted or written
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
  Retry* retry = nullptr;  // asked when a device is not ready; nullptr: nobody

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

}  // namespace quilop
