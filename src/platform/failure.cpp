#include "platform/failure.h"

#include <cerrno>
#include <utility>

namespace quilop {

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
