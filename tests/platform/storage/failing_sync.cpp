/*
 * Defines fsync, fdatasync and sync_file_range in the test program itself, so that calls to them
 * arrive here before the system's library. Each call is counted, then either fails with the armed
 * errno or goes on to the real function. The counters and armed failures are shared by the whole
 * process, so a test arms, runs the code, then reads the counts.
 */
#include "platform/storage/failing_sync.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilop::testing::failing_sync {
namespace {
int g_to_fail = 0;
int g_folders_to_fail = 0;
// One error for both flushes and write-outs: the arming call made last sets it for all.
int g_error = EIO;
int g_failed = 0;
int g_folder_flushes = 0;
int g_file_flushes = 0;
int g_write_outs = 0;
int g_write_outs_to_fail = 0;
}  // namespace

// Leaves armed failures and the count of failed calls as they are.
void ResetCounts() { g_folder_flushes = g_file_flushes = g_write_outs = 0; }
int WriteOuts() { return g_write_outs; }

void FailNextWriteOuts(int count, int err) {
  g_write_outs_to_fail = count;
  g_error = err;
  g_failed = 0;
}
int FolderFlushes() { return g_folder_flushes; }
int FileFlushes() { return g_file_flushes; }

void FailNext(int count, int err) {
  // These failures hit whichever flushes come next, of folders as well as files.
  g_to_fail = count;
  g_folders_to_fail = 0;
  g_error = err;
  g_failed = 0;
}

void FailNextFolders(int count, int err) {
  g_to_fail = 0;
  g_folders_to_fail = count;
  g_error = err;
  g_failed = 0;
}

int Failed() { return g_failed; }

namespace {
// True (with errno set) when this flush of fd is to fail; counts it.
bool Fails(int fd) {
  struct stat st;
  // A descriptor that fstat cannot read counts as a file.
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (folder)
    ++g_folder_flushes;
  else
    ++g_file_flushes;
  if (folder && g_folders_to_fail > 0)
    --g_folders_to_fail;
  else if (g_to_fail > 0)
    --g_to_fail;
  else
    return false;
  ++g_failed;
  // Set last, so that the fstat above cannot change what the caller sees.
  errno = g_error;
  return true;
}
}  // namespace

namespace {
// True (with errno set) when this write-out is to fail; counts it.
bool WriteOutFails() {
  ++g_write_outs;
  if (g_write_outs_to_fail == 0) return false;
  --g_write_outs_to_fail;
  ++g_failed;
  errno = g_error;
  return true;
}
}  // namespace

}  // namespace quilop::testing::failing_sync

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  // RTLD_NEXT looks past this definition; finding this one again would recurse without end.
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
  if (quilop::testing::failing_sync::Fails(fd)) return -1;
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  using Fn = int (*)(int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
  if (quilop::testing::failing_sync::Fails(fd)) return -1;
  return real(fd);
}

extern "C" int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags) {
  using Fn = int (*)(int, off_t, off_t, unsigned int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sync_file_range"));
  if (quilop::testing::failing_sync::WriteOutFails()) return -1;
  return real(fd, offset, nbytes, flags);
}
