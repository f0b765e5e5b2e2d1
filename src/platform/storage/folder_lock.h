// The lock that keeps a folder to one program at a time: a lock (flock) on
// the folder itself, held for as long as the FolderLock lives. The kernel
// lets go of it when the process ends, however it ends, so a kill -9 or a
// power cut never leaves a stale lock behind and nothing is ever cleaned up
// by hand. It puts no file in the folder: a program started in the wrong
// folder leaves it as it was, and it needs no write access to the folder.
// Only programs that ask for the same lock are kept out; it stops nobody
// from copying or editing the files.
#pragma once

#include <optional>
#include <string_view>

namespace quilop {

class FolderLock {
 public:
  // Takes the lock on the folder ("" for the current directory) without
  // waiting: nothing when another process holds it. A folder that cannot be
  // opened fails with the system's error (kPathNotFound, kFileNotFound,
  // kPermissionDenied...), and so does a file system that cannot lock.
  static std::optional<FolderLock> TryTake(std::string_view folder = {});

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Lets go of the lock.
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quilop
