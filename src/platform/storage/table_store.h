// The indexed table store: files holding one named table of fixed-layout
// records, with named one-column indexes and a current-record position.
// Each table file is one SQLite database that any SQLite tool reads, checks
// and (with the desk stopped) writes: texts are stored as UTF-8 and indexes
// use nothing but SQLite's own functions. The program sees code page 437
// only; the store converts at its boundary. Nothing outside platform/ sees
// SQLite.
//
// Semantics the screens rely on:
//  - Opening creates the file and an empty table when absent.
//  - Indexes are one column each and not unique; equal keys are ordered by
//    the order of insertion. Text keys compare with a to z folded to A to Z
//    and every other character as it is, in the order of its Unicode code
//    point (so the letters with accents come after all of ASCII, É before
//    é); a seek key shorter than its column is padded with blanks.
//  - SelectIndex makes the first record (in that order) current. Moves and
//    seeks follow the selected index; each is one indexed query.
//  - Next past the last record sets end-of-table, previous before the first
//    sets beginning-of-table; the opposite move returns to the last or first.
//    Both flags are true on an empty table. A seek that finds nothing sets
//    end-of-table.
//  - Insert makes the new record current; Update keeps the updated record
//    current even when its key moved; Delete makes the following record
//    current, or sets end-of-table when it was the last.
//  - Every change is on disk when the call returns, unless it is part of a
//    Batch (on disk at the batch's Commit) or of a scratch table (never
//    flushed; see TableOptions).
//  - Each call is a retry unit of the Retry the table was opened with
//    (platform/retry.h): a disk that is not ready (an I/O error is 57) is
//    asked about through its trap, and the whole call repeated; SQLite has
//    undone a change that failed, so a repeated change is made once. Inside
//    a Batch a call is not repeated on its own: the batch is the unit (wrap
//    it, from its start to its Commit, in the same Retry's Unit). A table
//    opened without a Retry (a tool, a test of the store) asks nobody.
//  - Misuse fails: kIndexNotFound, kNoCurrentRecord, kTableNotFound,
//    kNotATableFile, kBadColumn; any other store error kTableStore.
//    A number out of its column's range is kOverflow, a closed table
//    kBadFileNumber, an equal key in a unique index kDuplicateKey, a full
//    disk kDiskFull. The file format: docs/file-formats/tables.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/table_layout.h"

namespace quilop {

class Retry;

struct TableOptions {
  unsigned mode = 0644;  // of a new file
  // A work table for one piece of work (a report's per-product table): any
  // file of that name is deleted first, so it starts empty; changes are
  // never flushed to disk and the rollback journal stays in memory, so a
  // crash may leave the file damaged; the file is deleted when the table is
  // closed or destroyed. Only for data that can be made again.
  bool scratch = false;
  // Opened for reading only, by a program that must never change a desk
  // file while the desk runs (the office page): the file must exist
  // (kFileNotFound) and already hold the table in the current layout (a
  // file of the first layout is kNotATableFile: the desk converts it when it
  // first opens it); nothing is created, converted or written, and every
  // change fails with kTableStore.
  bool read_only = false;
};

class Table {
 public:
  // Opens the table of that name in the file (matched without regard to
  // letter case), creating file and empty table when absent (an empty file
  // counts as absent). A file that is not a table file, or is damaged (a
  // file cut inside its header included, even to one byte), fails with
  // kNotATableFile; a table file holding only other tables with
  // kTableNotFound; a table whose stored layout differs from `layout` with
  // kBadColumn. A file of an earlier layout version is converted to the
  // current one in the same transaction as the open: all of it, or nothing
  // when the open fails.
  Table(std::string_view file_name, std::string_view table_name, Layout layout,
        unsigned mode = 0644);
  Table(std::string_view file_name, std::string_view table_name, Layout layout,
        TableOptions options);
  // The same, each call a retry unit of `retry`, which must outlive the table.
  Table(Retry& retry, std::string_view file_name, std::string_view table_name, Layout layout,
        TableOptions options = {});
  ~Table();
  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;

  // Creates a one-column index (names without regard to letter case). One
  // that is already there on that column is left as it is; a name taken on
  // another column, or an unknown column, fails with kBadColumn.
  void CreateIndex(std::string_view index_name, bool unique, std::string_view column);
  // Makes the index current; the first record becomes current.
  void SelectIndex(std::string_view index_name);
  // The current index's name exactly as created ("" when none is selected).
  std::string CurrentIndexName() const;

  // Moves and seeks fail with kIndexNotFound when no index is selected.
  // Next at end-of-table and previous at beginning-of-table stay there.
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  void SeekEqual(const Value& key);
  void SeekGreaterOrEqual(const Value& key);

  bool Bof() const;
  bool Eof() const;
  // True when there is a current record (neither flag set).
  bool HasCurrent() const { return !Bof() && !Eof(); }

  // Retrieve, Update and Delete need a current record (kNoCurrentRecord).
  // Without a selected index they still work, in the order of insertion.
  Row Retrieve() const;
  // Rows must fit the layout (kBadColumn): one value per column, a text for
  // a text column (padded or cut to its width), a whole number for an
  // integer column, a double or a whole number for a double column.
  void Insert(const Row& row);
  void Update(const Row& row);
  void Delete();
  long RecordCount() const;

  // Every record in the order of the selected index (of insertion when
  // none is selected), read in one query, the current record left as it
  // was: for a screen that keeps a small table in memory. `seekable` is
  // false for a record whose text key a tool stored with characters the
  // code page lacks: it reads back with '?' in their place, and no seek on
  // its index ever lands on it.
  struct OrderedRecord {
    Row row;
    bool seekable = true;
  };
  std::vector<OrderedRecord> AllInOrder() const;

  // Closes the table; the destructor does it otherwise. A batch still open
  // is undone; a scratch table's file is deleted.
  void Close();
  bool IsOpen() const;

  // A batch of changes that reach the disk together, in one transaction:
  //
  //   Table::Batch batch(table);
  //   for (...) table.Insert(row);   // or Update, Delete, CreateIndex
  //   batch.Commit();                // all of them on disk, with one flush
  //
  // A batch destroyed without Commit (a failure on its way to the error
  // trap) undoes every change made in it: nothing of it is on disk, and the
  // table is left without a current record. Reads and moves inside a batch
  // see its changes. One batch at a time on a table (kIllegalCall for a
  // second); a failed Commit leaves the batch open, to be undone.
  class Batch {
   public:
    explicit Batch(Table& table);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void Commit();

   private:
    Table& table_;
    bool open_ = true;
  };

 private:
  struct Impl;
  Table(Retry* retry, std::string_view file_name, std::string_view table_name, const Layout& layout,
        TableOptions options);
  // Runs one public call as a retry unit (table_store.cpp).
  template <typename Op>
  auto Unit(Op&& op) const -> decltype(op());
  // The open table; a closed or moved-from one fails with kBadFileNumber.
  Impl& impl() const;
  std::unique_ptr<Impl> impl_;
};

// Deletes a table file and whatever side files the store may have left
// beside it, so opening it again starts from an empty table. A missing file
// is not an error. Not a retry unit by itself (platform/retry.h, rule 2).
void DeleteTableFile(std::string_view file_name);

}  // namespace quilop
