#include "platform/storage/slot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"

namespace quilop {
namespace {

class RealDiskFile : public DiskFile {
 public:
  explicit RealDiskFile(int fd) : fd_(fd) {}
  ~RealDiskFile() override { ::close(fd_); }

  std::uint64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) ThrowErrno();
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno();
      }
      if (got == 0) break;  // the end of the file
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowErrno();
      }
      done += static_cast<std::size_t>(put);
    }
  }

  void Sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) ThrowErrno();
    }
  }

 private:
  int fd_;
};

// Opens without blocking (a named pipe in a desk file's place must not hang
// the desk) and refuses anything but a regular file.
std::unique_ptr<DiskFile> OpenRegular(std::string_view name, int flags) {
  const std::string path = ResolveName(name);
  const bool may_create = (flags & O_CREAT) != 0;
  bool created = false;
  int fd = -1;
  if (may_create) {
    fd = ::open(path.c_str(), flags | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) ThrowErrno(name);
  }
  if (fd < 0) fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowErrno(name);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(failure::kBadFileMode, path + " is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::make_unique<RealDiskFile>(fd);
  // A new file's name must survive a power cut as well as its contents. An
  // empty file opened for writing may be one a try made whose flush of the
  // folder failed, found by the try repeated after it: its folder is flushed
  // too (a failed flush fails the opening, the caller's retry unit).
  if (created || (may_create && st.st_size == 0)) SyncFolderOf(path);
  return file;
}

class RealFileEnv : public FileEnv {
 public:
  std::unique_ptr<DiskFile> OpenReadWrite(std::string_view name) override {
    return OpenRegular(name, O_RDWR | O_CREAT);
  }
  std::unique_ptr<DiskFile> OpenReadOnly(std::string_view name) override {
    return OpenRegular(name, O_RDONLY);
  }
  void ReplaceMark(std::string_view name, std::string_view bytes) override { WriteMarkAtomic(name, bytes); }
  std::unique_ptr<ReplacedFile> OpenReplaced(std::string_view name, ReplacedFile::Kind kind) override {
    return std::make_unique<ReplacedFile>(name, kind);
  }
};

// Each Replace one ReplaceContents or ReplaceMark of the environment, so an
// environment of a test that fails or counts those sees every one.
class ReplacedThroughEnv : public ReplacedFile {
 public:
  ReplacedThroughEnv(FileEnv& env, std::string_view name, Kind kind) : env_(env), name_(name), kind_(kind) {}
  void Replace(std::string_view bytes) override {
    if (kind_ == Kind::kDurable)
      env_.ReplaceContents(name_, bytes);
    else
      env_.ReplaceMark(name_, bytes);
  }
  void FolderSynced() override {}
  void Close() override {}

 private:
  FileEnv& env_;
  std::string name_;
  Kind kind_;
};

// The reports read a day of a million lines: a few megabytes at a time.
constexpr std::size_t kScanChunk = 1 << 20;

}  // namespace

void FileEnv::ReplaceContents(std::string_view name, std::string_view bytes) { WriteFileAtomic(name, bytes); }

std::unique_ptr<ReplacedFile> FileEnv::OpenReplaced(std::string_view name, ReplacedFile::Kind kind) {
  return std::make_unique<ReplacedThroughEnv>(*this, name, kind);
}

FileEnv& FileEnv::Real() {
  // Holds nothing: one object for every caller, chosen by main for the desk.
  static RealFileEnv env;
  return env;
}

std::int64_t SlotCountOf(std::uint64_t length, std::size_t slot_size) {
  const std::uint64_t whole = length / slot_size;
  const std::uint64_t rest = length % slot_size;
  // Halves to the even neighbour; a slot of odd size never has an exact half.
  const bool up = 2 * rest > slot_size || (2 * rest == slot_size && whole % 2 == 1);
  return static_cast<std::int64_t>(whole + (up ? 1 : 0));
}

SlotFile::SlotFile(std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env)
    : SlotFile(nullptr, name, slot_size, mode, env) {}

SlotFile::SlotFile(Retry& retry, std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env)
    : SlotFile(&retry, name, slot_size, mode, env) {}

SlotFile::SlotFile(Retry* retry, std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env)
    : retry_(retry), slot_size_(slot_size) {
  if (slot_size == 0) throw Failure(failure::kIllegalCall, "slot size 0");
  file_ = Unit([&] { return mode == Mode::kReadWrite ? env.OpenReadWrite(name) : env.OpenReadOnly(name); });
}

// Each call is a retry unit of the file's Retry (platform/retry.h); a file
// opened without one asks nobody.
template <typename Op>
auto SlotFile::Unit(Op&& op) -> decltype(op()) {
  if (retry_ == nullptr) return op();
  return retry_->Unit(op);
}

SlotFile::~SlotFile() = default;
SlotFile::SlotFile(SlotFile&&) noexcept = default;
SlotFile& SlotFile::operator=(SlotFile&&) noexcept = default;

std::int64_t SlotFile::SlotCount() {
  return Unit([&] {
    if (!file_) throw Failure(failure::kBadFileNumber, "slot file closed");
    return SlotCountOf(file_->Size(), slot_size_);
  });
}

std::uint64_t SlotFile::Length() {
  return Unit([&] {
    if (!file_) throw Failure(failure::kBadFileNumber, "slot file closed");
    return file_->Size();
  });
}

std::string SlotFile::Read(std::int64_t slot) {
  return Unit([&] {
    if (!file_) throw Failure(failure::kBadFileNumber, "slot file closed");
    if (slot < 1) throw Failure(failure::kIllegalCall, "slot below 1");
    std::string bytes(slot_size_, '\0');
    file_->ReadAt(static_cast<std::uint64_t>(slot - 1) * slot_size_, bytes.data(), slot_size_);
    return bytes;
  });
}

void SlotFile::Write(std::int64_t slot, std::string_view bytes) {
  // The write and its sync are repeated together: after a failed sync the
  // system may have dropped the data, and a second sync would not say so.
  return Unit([&] {
    if (!file_) throw Failure(failure::kBadFileNumber, "slot file closed");
    if (slot < 1 || bytes.size() != slot_size_)
      throw Failure(failure::kIllegalCall, "slot below 1 or of the wrong size");
    file_->WriteAt(static_cast<std::uint64_t>(slot - 1) * slot_size_, bytes);
    file_->Sync();
  });
}

void SlotFile::Scan(std::int64_t first, std::int64_t last,
                    const std::function<void(std::int64_t, std::string_view)>& visit) {
  ScanChunks(first, last, [&](std::int64_t slot, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += slot_size_, ++slot)
      visit(slot, bytes.substr(at, slot_size_));
  });
}

void SlotFile::ScanChunks(std::int64_t first, std::int64_t last,
                          const std::function<void(std::int64_t, std::string_view)>& visit) {
  if (!file_) throw Failure(failure::kBadFileNumber, "slot file closed");
  if (first < 1) first = 1;
  if (last < first) return;
  // A page of a receipt reads 13 slots: no need for a whole chunk then.
  const std::size_t per_chunk = static_cast<std::size_t>(std::min<std::int64_t>(
      std::max<std::size_t>(1, kScanChunk / slot_size_), last - first + 1));
  std::vector<char> buffer(per_chunk * slot_size_);
  for (std::int64_t slot = first; slot <= last;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(per_chunk), last - slot + 1));
    const std::size_t want = count * slot_size_;
    // Each chunk is a retry unit: the slots already visited are not visited
    // again.
    const std::size_t got = Unit(
        [&] { return file_->ReadAt(static_cast<std::uint64_t>(slot - 1) * slot_size_, buffer.data(), want); });
    // A partial last slot reads as its bytes and zeros, as Read gives it.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got),
              buffer.begin() + static_cast<std::ptrdiff_t>(want), '\0');
    visit(slot, std::string_view(buffer.data(), want));
    slot += static_cast<std::int64_t>(count);
  }
}

void SlotFile::Close() { file_.reset(); }

}  // namespace quilop
