#include "platform/storage/sqlite_db.h"

#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace quilop::store {
namespace {

unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

int FoldCollation(void*, int n1, const void* p1, int n2, const void* p2) {
  return FoldCompare(std::string_view(static_cast<const char*>(p1), static_cast<std::size_t>(n1)),
                     std::string_view(static_cast<const char*>(p2), static_cast<std::size_t>(n2)));
}

// How long a statement waits for a lock another process holds.
constexpr int kBusyTimeoutMs = 3000;

}  // namespace

int FoldCompare(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = Fold(static_cast<unsigned char>(a[i]));
    unsigned char cb = Fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int FailureForSqlite(sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL: return failure::kDiskFull;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return failure::kNotATableFile;
    case SQLITE_NOMEM: return failure::kOutOfMemory;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return failure::kPermissionDenied;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_UNIQUE ? failure::kDuplicateKey : failure::kBadColumn;
    case SQLITE_CANTOPEN: {
      int err = db != nullptr ? sqlite3_system_errno(db) : 0;
      return err != 0 ? FailureFromErrno(err) : failure::kTableStore;
    }
    case SQLITE_IOERR: {
      int err = db != nullptr ? sqlite3_system_errno(db) : 0;
      if (err == ENOSPC || err == EDQUOT) return failure::kDiskFull;
      // The folder's flush comes after the journal is gone, which is the
      // commit itself: the change may well be on disk, and repeating it
      // could store it twice.
      if (rc == SQLITE_IOERR_DIR_FSYNC) return failure::kTableStore;
      // A disk that fails (EIO) or answers late is a device that is not
      // ready: the change was undone, and it may be tried again.
      if (err != 0 && IsDeviceNotReady(FailureFromErrno(err))) return FailureFromErrno(err);
      // SQLite does not always have the system's word (not while it reads
      // the schema, say): a read, write, flush, truncation or deletion that
      // failed is the disk failing all the same.
      switch (rc) {
        case SQLITE_IOERR_READ:
        case SQLITE_IOERR_WRITE:
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_TRUNCATE:
        case SQLITE_IOERR_DELETE: return failure::kDeviceIo;
        default: return failure::kTableStore;
      }
    }
    case SQLITE_ERROR:
      // A table dropped behind the store's back.
      if (db != nullptr && std::strncmp(sqlite3_errmsg(db), "no such table", 13) == 0)
        return failure::kTableNotFound;
      return failure::kTableStore;
    default: return failure::kTableStore;
  }
}

void ThrowSqlite(sqlite3* db, int rc) {
  std::string what = "table store: ";
  what += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Failure(FailureForSqlite(db, rc), what);
}

std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::BindText(int i, std::string_view text) {
  int rc = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

void Statement::BindInt(int i, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, i, value);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

void Statement::BindDouble(int i, double value) {
  int rc = sqlite3_bind_double(stmt_, i, value);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

void Statement::Bind(int i, const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) BindText(i, *s);
  else if (const auto* n = std::get_if<std::int64_t>(&value)) BindInt(i, *n);
  else BindDouble(i, std::get<double>(value));
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ThrowSqlite(db_, rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int i) const {
  // The blob accessor hands the stored bytes over as they are, with no
  // conversion by SQLite: the texts of the first layout are code page 437
  // bytes, not UTF-8, and the store does its own conversion.
  const void* p = sqlite3_column_blob(stmt_, i);
  int n = sqlite3_column_bytes(stmt_, i);
  if (p == nullptr || n <= 0) return {};
  return std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
}

Value Statement::Any(int i) const {
  switch (ColumnType(i)) {
    case SQLITE_INTEGER: return Int(i);
    case SQLITE_FLOAT: return Double(i);
    default: return Text(i);
  }
}

namespace {

// SQLite counts every allocation under one process-wide mutex unless told
// not to: two threads with tables of their own (the sales screen, and the
// festival's catalogue copy beside it) would then queue for it on every
// allocation. The counts are never read here. Set once, before the library
// starts.
void ConfigureLibraryOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // No page cache allocated in bulk ahead of use (by default some 90 KB
    // for each file, its pages written through at once): the desk's tables
    // are small, and a page is allocated when it is first read.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

Connection::Connection(const std::string& path, Durability durability) {
  ConfigureLibraryOnce();
  // A relative name gets "./" in front so that no name is ever taken for
  // an SQLite URI, whatever the library's build options.
  std::string name = !path.empty() && path[0] == '/' ? path : "./" + path;
  int flags = (durability == Durability::kReadOnly ? SQLITE_OPEN_READONLY
                                                   : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
              SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    int number = FailureForSqlite(db_, rc);
    std::string what = std::string("table store: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(number, what);
  }
  try {
    // A table file comes from the data folder and may be damaged or made by
    // hand: refuse schema tricks and side-effecting functions from it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    rc = sqlite3_create_collation_v2(db_, kFoldCollation, SQLITE_UTF8, nullptr, FoldCollation, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
    if (durability == Durability::kReadOnly) {
      // Nothing to set: a reader writes no journal.
    } else if (durability == Durability::kScratch) {
      // Still a journal, so that a batch can be undone, but in memory.
      Exec("PRAGMA journal_mode=MEMORY");
      Exec("PRAGMA synchronous=OFF");
    } else {
      // A rollback journal that is deleted at every commit leaves nothing
      // beside the file once it is closed. EXTRA (not just FULL) also
      // flushes the folder after that deletion: in this journal mode the
      // deletion is the commit, and without the flush a power cut could
      // bring the journal back and undo a change that had already been
      // reported done.
      Exec("PRAGMA journal_mode=DELETE");
      Exec("PRAGMA synchronous=EXTRA");
    }
  } catch (...) {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
}

Statement Connection::Prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      ThrowSqlite(db_, rc);
    }
    it = cache_.emplace(sql, stmt).first;
  }
  return Statement(db_, it->second);
}

void Connection::Exec(const std::string& sql) {
  const char* rest = sql.c_str();
  while (*rest != '\0') {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, rest, -1, &stmt, &rest);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      ThrowSqlite(db_, rc);
    }
    if (stmt == nullptr) continue;  // blanks or a comment
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      // Read the message before finalize may replace it.
      Failure failed(FailureForSqlite(db_, rc), std::string("table store: ") + sqlite3_errmsg(db_));
      sqlite3_finalize(stmt);
      throw failed;
    }
    sqlite3_finalize(stmt);
  }
}

std::string Connection::QueryText(const std::string& sql) {
  Statement st = Prepare(sql);
  return st.Step() ? st.Text(0) : std::string();
}

std::int64_t Connection::QueryInt(const std::string& sql) {
  Statement st = Prepare(sql);
  return st.Step() ? st.Int(0) : 0;
}

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  conn_.Exec("COMMIT");
  open_ = false;
}

}  // namespace quilop::store
