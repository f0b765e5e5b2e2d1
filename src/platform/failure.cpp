#include "platform/failure.h"

#include <cerrno>
#include <utility>

namespace quilop {

namespace {
// Each thread its own: the trap belongs to the thread that runs the screens;
// another thread (the shipper of the central store) has none installed, so
// its failures travel on to its own catch instead of raising a box on a
// console it does not own.
thread_local DeviceTrap* g_installed_trap = nullptr;
thread_local int g_unit_depth = 0;
}  // namespace

DeviceTrapScope::DeviceTrapScope(DeviceTrap& trap) : previous_(g_installed_trap) {
  g_installed_trap = &trap;
}
DeviceTrapScope::~DeviceTrapScope() { g_installed_trap = previous_; }

namespace retry_unit {
DeviceTrap* Installed() { return g_installed_trap; }
bool Inside() { return g_unit_depth > 0; }
Mark::Mark() { ++g_unit_depth; }
Mark::~Mark() { --g_unit_depth; }
}  // namespace retry_unit

bool IsDeviceNotReady(int number) {
  return number == failure::kDeviceTimeout || number == failure::kDeviceFault ||
         number == failure::kDeviceIo || number == failure::kDiskNotReady;
}

Failure::Failure(int number, const std::string& what, std::string file)
    : std::runtime_error(what.empty() ? "failure " + std::to_string(number) : what),
      number_(number),
      file_(std::move(file)) {}

int FailureFromErrno(int err) {
  switch (err) {
    case ENOENT: return failure::kFileNotFound;
    case ENOTDIR: return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return failure::kDiskFull;
    case EEXIST: return failure::kFileAlreadyExists;
    case ENAMETOOLONG:
    case EINVAL: return failure::kBadFileName;
    case EMFILE:
    case ENFILE: return failure::kTooManyFiles;
    case ENOMEM: return failure::kOutOfMemory;
    case EISDIR: return failure::kPathAccess;
    // A printer that is switched off, busy or out of paper.
    case ETIMEDOUT: return failure::kDeviceTimeout;
    case EBUSY:
    case EAGAIN: return failure::kDeviceTimeout;
    case ENXIO:
    case ENODEV: return failure::kDeviceFault;
    case EIO: return failure::kDeviceIo;
    default: return failure::kDeviceUnavailable;
  }
}

}  // namespace quilop
