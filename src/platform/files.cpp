#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/fixed_text.h"

namespace quilop {
namespace {

struct SplitName {
  std::string folder;  // "" for the current folder, else ends in '/'
  std::string base;
};

SplitName Split(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, slash + 1)), std::string(name.substr(slash + 1))};
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string n = entry->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(dir);
  return names;
}

}  // namespace

void ThrowErrno() { throw Failure(FailureFromErrno(errno)); }

void ThrowErrno(std::string_view file) {
  const int err = errno;
  throw Failure(FailureFromErrno(err), std::string(file) + ": " + std::strerror(err), std::string(file));
}

std::string ResolveName(std::string_view name) {
  SplitName split = Split(name);
  if (split.base.empty()) return std::string(name);
  std::string wanted = UpperAscii(split.base);
  std::string found;
  for (const std::string& entry : FolderEntries(split.folder)) {
    if (entry == split.base) return std::string(name);
    // Of several spellings the first in byte order wins, so the choice does
    // not depend on the order the folder happens to list its entries in.
    if (UpperAscii(entry) == wanted && (found.empty() || entry < found)) found = entry;
  }
  return split.folder + (found.empty() ? split.base : found);
}

bool FileNameExists(std::string_view name) {
  struct stat st;
  return ::stat(ResolveName(name).c_str(), &st) == 0;
}

std::vector<std::string> ListMatching(std::string_view pattern) {
  // Both sides upper-cased, so a to z match in either case; the program
  // never sets a locale, so fnmatch compares the other bytes as they are.
  const std::string upper_pattern = UpperAscii(pattern);
  std::vector<std::string> names;
  for (const std::string& entry : FolderEntries("")) {
    std::string shown = cp437::FromUtf8(entry);
    if (::fnmatch(upper_pattern.c_str(), UpperAscii(shown).c_str(), FNM_NOESCAPE) == 0)
      names.push_back(shown);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return UpperAscii(a) < UpperAscii(b);
  });
  return names;
}

std::string ReadWholeFile(std::string_view name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return ReadWholeFile(name); });
  int fd = ::open(ResolveName(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(name);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      ThrowErrno(name);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closes the descriptor on every way out of a scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

void SyncFolderOf(std::string_view name) {
  SplitName split = Split(name);
  int dir = ::open(split.folder.empty() ? "." : split.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

void WriteFileAtomic(std::string_view name, std::string_view bytes, unsigned mode) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return WriteFileAtomic(name, bytes, mode); });
  std::string target = ResolveName(name);
  std::string temp = target + ".tmp~";
  struct stat st;
  bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing) mode = st.st_mode & 07777;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) ThrowErrno();
  try {
    FdCloser closer{fd};
    // The replacement keeps the old file's permissions exactly: neither the
    // umask nor a temporary file left over from a crash may change them.
    if (replacing && ::fchmod(fd, mode) != 0) ThrowErrno();
    WriteAll(fd, bytes);
    if (::fsync(fd) != 0) ThrowErrno();
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    ThrowErrno();
  }
  SyncFolderOf(target);
}

void ReplaceFile(std::string_view from, std::string_view name, std::string_view keep_as) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return ReplaceFile(from, name, keep_as); });
  const std::string source = ResolveName(from);
  const std::string target = ResolveName(name);
  if (!keep_as.empty() && FileNameExists(target)) {
    const std::string backup = ResolveName(keep_as);
    RemoveFileIfExists(backup);
    if (::link(target.c_str(), backup.c_str()) != 0) ThrowErrno();
  }
  if (::rename(source.c_str(), target.c_str()) != 0) ThrowErrno();
  SyncFolderOf(target);
}

void AppendDurable(std::string_view name, std::string_view bytes) {
  // Where the bytes go: the end of the file before the first try. A try
  // repeated after a device was not ready cuts the file back there and
  // writes them again, so a line is never in the file twice, nor in part.
  std::optional<off_t> end;
  AsRetryUnit([&] {
    std::string target = ResolveName(name);
    bool existed = FileNameExists(target);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowErrno(name);
    FdCloser closer{fd};
    if (!end) {
      struct stat st;
      if (::fstat(fd, &st) != 0) ThrowErrno(name);
      end = st.st_size;
    } else if (::ftruncate(fd, *end) != 0) {
      ThrowErrno(name);
    }
    if (::lseek(fd, *end, SEEK_SET) < 0) ThrowErrno(name);
    WriteAll(fd, bytes);
    if (::fdatasync(fd) != 0) ThrowErrno(name);
    if (!existed) SyncFolderOf(target);
  });
}

void RemoveFile(std::string_view name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return RemoveFile(name); });
  if (::unlink(ResolveName(name).c_str()) != 0) ThrowErrno(name);
  SyncFolderOf(name);
}

bool RemoveFileIfExists(std::string_view name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return RemoveFileIfExists(name); });
  if (::unlink(ResolveName(name).c_str()) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno();
  }
  SyncFolderOf(name);
  return true;
}

bool FileExists(std::string_view name) {
  if (!retry_unit::Inside()) return AsRetryUnit([&] { return FileExists(name); });
  try {
    int fd = ::open(ResolveName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowErrno();
    ::close(fd);
    return true;
  } catch (const Failure& f) {
    if (f.number() == failure::kFileNotFound) return false;
    throw;
  }
}

}  // namespace quilop
