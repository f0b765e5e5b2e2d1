/*
 * A SQLite VFS that hands its calls to the system's default one but can make chosen disk
 * operations fail. The constructor registers it as the default, so connections opened later
 * without naming a VFS go through it. Reads, writes, truncates, syncs and deletes first ask Fails,
 * which counts them in the live FailingVfs and looks the number up in fail_at; the other calls
 * pass through uncounted. SQLite calls plain functions, so the state they share is in globals, and
 * only one FailingVfs may exist at a time.
 */
#include "support/failing_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace quilop::testing {
namespace {

FailingVfs* g_disk = nullptr;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
// Zero means no failure has been made since the last Reset, and GetLastError then asks the real
// VFS.
int g_last_error = 0;

// Counts one operation; true when it is to fail.
bool Fails() {
  if (g_disk == nullptr) return false;
  ++g_disk->operations;
  // The count goes up before the lookup, so operations are numbered from 1. With only 3 in
  // fail_at, the first two go through, the third fails and the fourth goes through again.
  if (g_disk->fail_at.count(g_disk->operations) == 0) return false;
  ++g_disk->failures;
  g_last_error = g_disk->error;
  return true;
}

// Our file: the system's file lives right behind it.
struct File {
  // This must stay the first member: SQLite knows the file by a pointer to it, and Real casts that
  // pointer back to File.
  sqlite3_file base;
  sqlite3_file* real;
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 offset) {
  if (Fails()) return SQLITE_IOERR_READ;
  return Real(f)->pMethods->xRead(Real(f), out, n, offset);
}
int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 offset) {
  // The failure is returned before the real call, so a failed write leaves the file's bytes as
  // they were.
  if (Fails()) return SQLITE_IOERR_WRITE;
  return Real(f)->pMethods->xWrite(Real(f), in, n, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Fails()) return SQLITE_IOERR_TRUNCATE;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (Fails()) return SQLITE_IOERR_FSYNC;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

// Version 1: no shared memory, no memory mapping, which the store's
// rollback journal does not need.
const sqlite3_io_methods kMethods = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
    SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  // SQLite calls xClose after an open, even a failed one, if pMethods is set. It starts as null so
  // that a file which never opened is not closed.
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
  // This looks at the real file's methods and not at rc: if a failed open set them, the real file
  // still needs its xClose, which reaches it only through ours.
  if (file->real->pMethods != nullptr) file->base.pMethods = &kMethods;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  // In SQLite's delete journal mode removing the journal is what commits, so a failure here
  // strikes the commit itself.
  if (Fails()) return SQLITE_IOERR_DELETE;
  return g_real->xDelete(g_real, name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return g_real->xSleep(g_real, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }
// The system error behind an I/O error: ours once one was made to fail.
// SQLite asks only after an I/O error, and may ask after the operations of
// its rollback, so the answer stays until the next Reset.
int GetLastError(sqlite3_vfs*, int n, char* out) {
  if (g_last_error != 0) return g_last_error;
  return g_real->xGetLastError != nullptr ? g_real->xGetLastError(g_real, n, out) : 0;
}

}  // namespace

FailingVfs::FailingVfs() {
  // While one is registered, the default VFS is g_vfs itself. A second constructor would store
  // that in g_real, and each call would then pass to itself without end.
  if (g_disk != nullptr) throw std::logic_error("one FailingVfs at a time");
  g_real = sqlite3_vfs_find(nullptr);
  std::memset(&g_vfs, 0, sizeof g_vfs);
  // Version 2 of the structure is the one that adds xCurrentTimeInt64.
  g_vfs.iVersion = 2;
  // SQLite allocates this many bytes for each file it opens, so the size must cover File and the
  // real file placed behind it by Open.
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "quilop-failing-disk";
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = Sleep;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = GetLastError;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&g_vfs, 1);
  g_disk = this;
}

// Numbering starts at 1 again for the next run; the error code to report is kept.
void FailingVfs::Reset() {
  operations = 0;
  failures = 0;
  fail_at.clear();
  g_last_error = 0;
}

FailingVfs::~FailingVfs() {
  sqlite3_vfs_unregister(&g_vfs);
  // g_real stays set, so a call that still arrives is passed on, and Fails neither counts it nor
  // makes it fail.
  g_disk = nullptr;
  g_last_error = 0;
}

}  // namespace quilop::testing
