#include "platform/storage/failing_sync.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quilop::testing::failing_sync {
namespace {
int g_to_fail = 0;
int g_error = EIO;
int g_failed = 0;
}  // namespace

void FailNext(int count, int err) {
  g_to_fail = count;
  g_error = err;
  g_failed = 0;
}

int Failed() { return g_failed; }

namespace {
// True (with errno set) when this flush is to fail.
bool Fails() {
  if (g_to_fail <= 0) return false;
  --g_to_fail;
  ++g_failed;
  errno = g_error;
  return true;
}
}  // namespace

}  // namespace quilop::testing::failing_sync

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
  if (quilop::testing::failing_sync::Fails()) return -1;
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  using Fn = int (*)(int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
  if (quilop::testing::failing_sync::Fails()) return -1;
  return real(fd);
}
