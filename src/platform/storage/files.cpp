#include "platform/storage/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <cstdint>
#include <limits>
#include <random>
#include <ctime>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/retry.h"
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
  if (name.find('\0') != std::string_view::npos)
    throw Failure(failure::kBadFileName, "a file name with a NUL byte in it");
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

namespace {
// `name` is the file the bytes are for, told in the failure.
void WriteAll(int fd, std::string_view bytes, std::string_view name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(name);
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

void RequireRegular(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno();
  if (!S_ISREG(st.st_mode)) throw Failure(failure::kBadFileMode, path + " is not a regular file");
}

// The temporary files of a replacement of `target`: NAME.XXXXXX.tmp~, and
// NAME.tmp~ as earlier versions named it.
constexpr std::string_view kTempEnd = ".tmp~";
constexpr std::size_t kTempTagLength = 6;

bool IsTemporaryOf(const std::string& entry, const std::string& base) {
  const std::string upper = UpperAscii(entry);
  const std::string stem = UpperAscii(base);
  const std::string end = UpperAscii(kTempEnd);
  if (upper == stem + end) return true;
  if (upper.size() != stem.size() + 1 + kTempTagLength + end.size()) return false;
  if (upper.compare(0, stem.size() + 1, stem + ".") != 0) return false;
  if (upper.compare(upper.size() - end.size(), end.size(), end) != 0) return false;
  return std::all_of(upper.begin() + static_cast<std::ptrdiff_t>(stem.size() + 1),
                     upper.end() - static_cast<std::ptrdiff_t>(end.size()),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Deletes what a crash left of earlier replacements. unlink removes a link
// itself, never what it points to; an entry that cannot go (a folder of that
// name) is left, since the new temporary file has a name of its own anyway.
void RemoveTemporariesBeside(const SplitName& target) {
  for (const std::string& entry : FolderEntries(target.folder))
    if (IsTemporaryOf(entry, target.base)) ::unlink((target.folder + entry).c_str());
}

// The name to replace for `name`, resolved as ResolveName does, with the
// temporary files a crash left beside it deleted: one look at the folder
// for both (a receipt counter is replaced at every receipt).
std::string ResolveForReplacement(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    throw Failure(failure::kBadFileName, "a file name with a NUL byte in it");
  const SplitName split = Split(name);
  if (split.base.empty()) return std::string(name);
  const std::string wanted = UpperAscii(split.base);
  std::vector<std::string> entries = FolderEntries(split.folder);
  std::string found;
  bool exact = false;
  for (const std::string& entry : entries) {
    if (entry == split.base) exact = true;
    if (!exact && UpperAscii(entry) == wanted && (found.empty() || entry < found)) found = entry;
  }
  const std::string base = exact || found.empty() ? split.base : found;
  for (const std::string& entry : entries)
    if (IsTemporaryOf(entry, base)) ::unlink((split.folder + entry).c_str());
  return split.folder + base;
}

// Creates a new temporary file beside target, exclusively (O_EXCL never
// follows a link and never opens an existing file); its name in `temp`.
int CreateTemporary(const std::string& target, unsigned mode, std::string& temp) {
  static constexpr char kTagCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kTagCharacters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tag;
    for (std::size_t i = 0; i < kTempTagLength; ++i) tag.push_back(kTagCharacters[pick(random)]);
    temp = target + "." + tag + std::string(kTempEnd);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) ThrowErrno(target);
  }
  throw Failure(failure::kFileAlreadyExists, "no free name for a temporary file beside " + target);
}

// The old file kept under `backup` before it is replaced: a hard link, or a
// copy where the file system has none (a FAT memory stick).
void KeepOldFile(const std::string& target, const std::string& backup) {
  RemoveFileIfExists(backup);
  if (::link(target.c_str(), backup.c_str()) == 0) return;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) ThrowErrno(backup);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) ThrowErrno(target);
  WriteFileAtomic(backup, ReadWholeFile(target, std::numeric_limits<std::size_t>::max()),
                  st.st_mode & 07777);
  // A new file's mode went through the umask; the copy keeps the original's.
  if (::chmod(ResolveName(backup).c_str(), st.st_mode & 07777) != 0) ThrowErrno(backup);
}

// Puts a file that is already complete on the disk, with its folder entry
// (FAT keeps a file's size and first cluster there).
void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  FdCloser closer{fd};
  if (::fsync(fd) != 0) ThrowErrno(path);
}

// ReplaceFile with both names already resolved.
void RenameIntoPlace(const std::string& source, const std::string& target, std::string_view keep_as,
                     bool flush_folder = true) {
  if (!keep_as.empty() && FileNameExists(target)) KeepOldFile(target, ResolveName(keep_as));
  if (::rename(source.c_str(), target.c_str()) != 0) ThrowErrno(target);
  // The file under its new name first, then the folder. On FAT (a USB
  // stick) the folder entry of a renamed file is written with the file, not
  // with the folder: without the file's sync the freed clusters of the old
  // file can reach the disk while the entry still names them, and a power
  // cut then leaves the name on free clusters, which the file system check
  // empties (a mark replaced without it was found so). On ext4 the file's
  // sync commits the rename with it, and the folder's then has nothing left
  // to do.
  SyncFile(target);
  if (flush_folder) SyncFolderOf(target);
}

}  // namespace

std::string ReadWholeFile(std::string_view name, std::size_t max_bytes) {
  const std::string path = ResolveName(name);
  // O_NONBLOCK: a named pipe in the file's place must not hang the open
  // waiting for a writer; it is then refused as not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(name);
  FdCloser closer{fd};
  RequireRegular(fd, path);
  auto too_large = [&] {
    return Failure(failure::kFileTooLarge,
                   path + " holds more than " + std::to_string(max_bytes) + " bytes");
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno();
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) throw too_large();
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(name);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) throw too_large();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}


namespace {
// Flushes the folder of `name`: 0, or the errno of what failed. A folder
// the program may write in but not read (no r permission) cannot be opened
// to be flushed, and some file systems (network ones, FUSE) refuse a
// folder's fsync as not supported: neither is a failure of the disk, so both
// pass, as they always did: the files' own syncs are then all there is.
int FlushFolder(std::string_view name) {
  const SplitName split = Split(name);
  const int dir = ::open(split.folder.empty() ? "." : split.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  FdCloser closer{dir};
  int result;
  do {
    result = ::fsync(dir) == 0 ? 0 : errno;
  } while (result == EINTR);
  if (result == EINVAL || result == ENOTSUP) return 0;
  return result;
}

// A deletion's flush may fail without the deletion failing: the name is
// gone for every program already, a repeated try would find nothing to
// delete (RemoveFile would then fail with "file not found"), and what a
// power cut can bring back is the whole file as it was before, as after a
// cut just before the deletion.
void FlushFolderAfterRemoval(std::string_view name) { FlushFolder(name); }
}  // namespace

void RemoveLeftoverTemporaries(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    throw Failure(failure::kBadFileName, "a file name with a NUL byte in it");
  RemoveTemporariesBeside(Split(name));
}

void SyncFolderOf(std::string_view name) {
  const int err = FlushFolder(name);
  if (err == 0) return;
  errno = err;
  ThrowErrno(name);
}

namespace {
// WriteFileAtomic, and WriteMarkAtomic with flush_folder false: the folder
// is then flushed only when the file is new.
void ReplaceWhole(std::string_view name, std::string_view bytes, unsigned mode, std::string_view keep_as,
                  bool flush_folder) {
  const std::string target = ResolveForReplacement(name);
  struct stat st;
  // Only a regular file passes its permissions on; a link in its place
  // gives way to a new file of the caller's mode.
  const bool replacing = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (replacing) mode = st.st_mode & 07777;
  std::string temp;
  int fd = CreateTemporary(target, mode, temp);
  try {
    FdCloser closer{fd};
    // The replacement keeps the old file's permissions exactly: the umask
    // must not change them.
    if (replacing && ::fchmod(fd, mode) != 0) ThrowErrno(target);
    WriteAll(fd, bytes, target);
    if (::fsync(fd) != 0) ThrowErrno(target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  try {
    RenameIntoPlace(temp, target, keep_as, flush_folder || !replacing);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}
}  // namespace

void WriteFileAtomic(std::string_view name, std::string_view bytes, unsigned mode,
                     std::string_view keep_as) {
  ReplaceWhole(name, bytes, mode, keep_as, true);
}

void WriteMarkAtomic(std::string_view name, std::string_view bytes) { ReplaceWhole(name, bytes, 0644, {}, false); }

namespace {
// True where a swap of two names is on the disk once their folder is
// synced: ext2 to ext4, whose journal takes the swap whole in one
// transaction and commits it with the folder's sync (the power-cut rounds
// on ext4 cut it at every moment), and tmpfs, which keeps nothing. FAT
// swaps names too (Linux 6.0 on), but its folder entry is the file itself,
// with its size and first cluster, written only when the file is synced:
// the folder's sync leaves the old entries on the disk, and a spare written
// or deleted after it leaves the name on the spare's clusters (the rounds
// on vfat found the counter so). Any other file system takes the classic
// way until someone has cut its power as often.
bool SwapGoesWithTheFolder(const std::string& target) {
  const SplitName split = Split(target);
  struct statfs fs;
  if (::statfs(split.folder.empty() ? "." : split.folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}
}  // namespace

ReplacedFile::ReplacedFile(std::string_view name, Kind kind, bool flush)
    : name_(name), kind_(kind), flush_(flush) {}

ReplacedFile::~ReplacedFile() {
  if (!spare_.empty()) ::unlink(spare_.c_str());
}

void ReplacedFile::Close() {
  if (!spare_.empty()) ::unlink(spare_.c_str());
  spare_.clear();
  swap_pending_ = false;
}

void ReplacedFile::SyncFolder() {
  if (flush_) SyncFolderOf(target_);
  swap_pending_ = false;
}

// A mark's new bytes over the old ones of the same length, in the file
// under the name; false where that file is not one to write so (the
// replacement is then made whole the usual way, which also makes good a
// write that failed half-way).
bool ReplacedFile::WriteInPlace(std::string_view bytes) {
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  FdCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<std::uint64_t>(st.st_size) != bytes.size())
    return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // On its way to the disk now rather than with the next writeback.
  return !flush_ || ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

void ReplacedFile::Replace(std::string_view bytes) {
  if (kind_ == Kind::kMark && !target_.empty() && WriteInPlace(bytes)) return;
  if (spare_.empty()) {
    Afresh(bytes);
    return;
  }
  // The spare was the file under the name until the last swap: it is
  // written only once that swap is on the disk.
  if (swap_pending_) SyncFolder();
  const int fd = ::open(spare_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ELOOP) ThrowErrno(target_);
    spare_.clear();  // gone, or a link in its place: a new one
    Afresh(bytes);
    return;
  }
  {
    FdCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) ThrowErrno(target_);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      // Not the file this put aside (another name leads to it too): left
      // alone, and deleted with the other leftovers by a new start.
      spare_.clear();
      Afresh(bytes);
      return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(target_);
      }
      done += static_cast<std::size_t>(n);
    }
    if (static_cast<std::uint64_t>(st.st_size) != bytes.size() &&
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
      ThrowErrno(target_);
    // fdatasync takes a new length with it.
    if (flush_ && ::fdatasync(fd) != 0) ThrowErrno(target_);
  }
  if (::renameat2(AT_FDCWD, spare_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != ENOENT) ThrowErrno(target_);
    // The file under the name is gone: made anew, as WriteFileAtomic would
    // (the spare, which holds an older state, is not put in its place).
    ::unlink(spare_.c_str());
    spare_.clear();
    Afresh(bytes);
    return;
  }
  swap_pending_ = true;
  if (kind_ == Kind::kDurable) SyncFolder();
}

// The first Replace, and one after the spare was lost: a new temporary file
// written and synced, then swapped with the file under the name, which
// stays as the spare; a new file (or one of a file system that cannot swap
// names) is renamed into place as WriteFileAtomic does.
void ReplacedFile::Afresh(std::string_view bytes) {
  if (!can_swap_) {
    Classic(bytes);
    return;
  }
  target_ = ResolveForReplacement(name_);
  if (!SwapGoesWithTheFolder(target_)) {
    can_swap_ = false;
    Classic(bytes);
    return;
  }
  struct stat st;
  // Only a regular file is swapped; a link in its place gives way to a new
  // file, as WriteFileAtomic has it.
  if (::lstat(target_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Classic(bytes);
    return;
  }
  const unsigned mode = st.st_mode & 07777;
  std::string temp;
  const int fd = CreateTemporary(target_, mode, temp);
  try {
    FdCloser closer{fd};
    if (::fchmod(fd, mode) != 0) ThrowErrno(target_);
    WriteAll(fd, bytes, target_);
    if (flush_ && ::fsync(fd) != 0) ThrowErrno(target_);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP && err != ENOENT) {
      errno = err;
      ThrowErrno(target_);
    }
    // A file system that cannot swap names: the classic way from now on.
    if (err != ENOENT) can_swap_ = false;
    Classic(bytes);
    return;
  }
  spare_ = temp;
  swap_pending_ = true;
  if (kind_ == Kind::kDurable) SyncFolder();
}

void ReplacedFile::Classic(std::string_view bytes) {
  if (!flush_) {
    // The same steps, no sync.
    target_ = ResolveForReplacement(name_);
    std::string temp;
    const int fd = CreateTemporary(target_, 0644, temp);
    {
      FdCloser closer{fd};
      WriteAll(fd, bytes, target_);
    }
    if (::rename(temp.c_str(), target_.c_str()) != 0) ThrowErrno(target_);
    return;
  }
  if (kind_ == Kind::kDurable)
    WriteFileAtomic(name_, bytes);
  else
    WriteMarkAtomic(name_, bytes);
}

FileReplacement::FileReplacement(std::string_view name, unsigned mode) : target_(ResolveName(name)) {
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  RemoveTemporariesBeside(Split(target_));
  fd_ = CreateTemporary(target_, mode, temp_);
}

FileReplacement::~FileReplacement() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
}

void FileReplacement::Write(std::string_view bytes) {
  if (fd_ < 0) throw Failure(failure::kBadFileNumber, "file replacement already committed");
  WriteAll(fd_, bytes, target_);
}

void FileReplacement::Commit(bool flush) {
  if (fd_ < 0) throw Failure(failure::kBadFileNumber, "file replacement already committed");
  if (flush && ::fsync(fd_) != 0) ThrowErrno(target_);
  const int fd = fd_;
  fd_ = -1;
  const bool closed = ::close(fd) == 0;
  try {
    if (!closed) ThrowErrno(target_);
    ReplaceFile(temp_, target_);
  } catch (...) {
    ::unlink(temp_.c_str());
    throw;
  }
}

void ReplaceFile(std::string_view from, std::string_view name, std::string_view keep_as) {
  const std::string target = ResolveName(name);
  RenameIntoPlace(ResolveName(from), target, keep_as);
}

void FlushReplacedFile(std::string_view name) {
  const std::string target = ResolveName(name);
  SyncFile(target);
  SyncFolderOf(target);
}

void RequireRegularFile(std::string_view name) {
  const std::string path = ResolveName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(name);
  }
  if (!S_ISREG(st.st_mode)) throw Failure(failure::kBadFileMode, path + " is not a regular file");
}

void AppendDurable(Retry& retry, std::string_view name, std::string_view bytes) {
  // Where the bytes go: the end of the file before the first try. A try
  // repeated after a device was not ready cuts the file back there and
  // writes them again, so a line is never in the file twice, nor in part.
  std::optional<off_t> end;
  // Whether this append made the file: the folder is then flushed, and by
  // every try, since a try repeated after the folder's flush failed finds
  // the file there already.
  bool made_file = false;
  retry.Unit([&] {
    std::string target = ResolveName(name);
    if (!FileNameExists(target)) made_file = true;
    // O_NONBLOCK: opening a named pipe for writing would otherwise wait for
    // a reader for ever; on a regular file it changes nothing.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      struct stat st;
      // ENXIO: a pipe that nobody reads.
      if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(failure::kBadFileMode, target + " is not a regular file");
      errno = err;
      ThrowErrno(name);
    }
    FdCloser closer{fd};
    RequireRegular(fd, target);
    if (!end) {
      struct stat st;
      if (::fstat(fd, &st) != 0) ThrowErrno(name);
      end = st.st_size;
    } else if (::ftruncate(fd, *end) != 0) {
      ThrowErrno(name);
    }
    if (::lseek(fd, *end, SEEK_SET) < 0) ThrowErrno(name);
    WriteAll(fd, bytes, name);
    if (::fdatasync(fd) != 0) ThrowErrno(name);
    if (made_file) SyncFolderOf(target);
  });
}

namespace {
std::int64_t RealTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

bool FileStamp::Settled() const { return RealTimeNs() - modified_ns >= kClockGrainNs; }

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  stamp.recent = !stamp.Settled();
  return stamp;
}

void RemoveFile(std::string_view name) {
  if (::unlink(ResolveName(name).c_str()) != 0) ThrowErrno(name);
  FlushFolderAfterRemoval(name);
}

bool RemoveFileIfExists(std::string_view name) {
  if (::unlink(ResolveName(name).c_str()) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno(name);
  }
  FlushFolderAfterRemoval(name);
  return true;
}

bool FileExists(std::string_view name) {
  // A missing file is the common answer (a lone till's CENTRAL.CFG): told
  // by the failure's number before anything is thrown.
  const int fd = ::open(ResolveName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (FailureFromErrno(errno) == failure::kFileNotFound) return false;
    ThrowErrno(name);
  }
  ::close(fd);
  return true;
}

}  // namespace quilop
