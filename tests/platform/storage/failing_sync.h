// Flushes that fail on demand, for the file routines that call the system
// directly: fsync, fdatasync and sync_file_range of this test program are
// replaced, and pass through to the system's unless a failure is armed. A flush made to fail
// sets errno as a dying disk does (EIO by default).
#pragma once

#include <cerrno>

namespace quilop::testing::failing_sync {

// The next `count` flushes fail with err.
void FailNext(int count, int err = EIO);
// The next `count` flushes of folders fail with err; files' flushes pass.
void FailNextFolders(int count, int err = EIO);
// How many flushes failed since the last FailNext or FailNextFolders.
int Failed();
// The flushes made since the last ResetCounts (failed ones too): of
// folders, and of files.
void ResetCounts();
int FolderFlushes();
int FileFlushes();
// Data handed to the disk without a flush (sync_file_range) since the last
// ResetCounts; the next `count` of them fail with err.
int WriteOuts();
void FailNextWriteOuts(int count, int err = EIO);

}  // namespace quilop::testing::failing_sync
