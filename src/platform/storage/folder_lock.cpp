#include "platform/storage/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/storage/files.h"

namespace quilop {

std::optional<FolderLock> FolderLock::TryTake(std::string_view folder) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  // O_CLOEXEC: a program the desk might start must not carry the lock on
  // after the desk has ended.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno();
  FolderLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) ThrowErrno();
  }
  return lock;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  // Closing the only descriptor of the open folder lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quilop
