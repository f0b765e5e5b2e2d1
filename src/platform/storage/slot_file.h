// The fixed-slot file: a plain array of equal slots addressed by number
// (from 1), with no header and no index, as the day sales files are kept.
// Every slot written is on the disk (fdatasync) before Write returns, so a
// power cut never loses a line that was shown. Each call is a retry unit of
// the Retry the file was opened with (platform/retry.h): a slot write whose
// write or sync failed on a disk that is not ready is written again with
// its sync.
//
// The operating system is reached through a small seam, FileEnv, so a test
// can count the syncs or make a write fail with EIO or ENOSPC, and a
// benchmark can leave the syncs out; the program uses FileEnv::Real(), chosen
// once in main and held by the desk.
//
// Slot count: the file's length divided by the slot size, rounded to the
// nearest whole number with halves to the even one. A file whose length is
// not a multiple of the slot size (a write cut short) therefore has its last,
// partial slot counted when more than half of it is there; reading it gives
// the bytes that are there followed by zero bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/storage/files.h"

namespace quilop {

class Retry;

// One open file, as the slot file needs it. Every failure throws the
// Failure that matches the system's error (EIO is kDeviceIo, ENOSPC
// kDiskFull...).
class DiskFile {
 public:
  virtual ~DiskFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at the offset; fewer only at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) = 0;
  // Writes every byte at the offset (a write past the end lengthens the file).
  virtual void WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
  // Puts what was written on the disk (fdatasync).
  virtual void Sync() = 0;
};

class FileEnv {
 public:
  virtual ~FileEnv() = default;
  // Opens the file of that name (matched in any letter case) for reading and
  // writing, creating it empty (mode 0644) when missing.
  virtual std::unique_ptr<DiskFile> OpenReadWrite(std::string_view name) = 0;
  // Opens an existing file for reading only; kFileNotFound when missing.
  virtual std::unique_ptr<DiskFile> OpenReadOnly(std::string_view name) = 0;
  // Replaces a small file whole and atomically, on the disk when it returns
  // (WriteFileAtomic of files.h): the small files kept beside a slot file,
  // such as a day's receipt counter.
  virtual void ReplaceContents(std::string_view name, std::string_view bytes);
  // The same for a mark whose newest state a power cut may take back to the
  // one before (WriteMarkAtomic of files.h): the folder flushed only when
  // the file is new. Unless told otherwise, ReplaceContents.
  virtual void ReplaceMark(std::string_view name, std::string_view bytes) { ReplaceContents(name, bytes); }
  // A small file replaced again and again (ReplacedFile of files.h: a day's
  // counter at every receipt, kDurable as ReplaceContents, kMark as
  // ReplaceMark). Unless told otherwise, each Replace is ReplaceContents or
  // ReplaceMark of this environment; the operating system's swaps the file
  // with a spare kept beside it.
  virtual std::unique_ptr<ReplacedFile> OpenReplaced(std::string_view name, ReplacedFile::Kind kind);

  // The operating system itself.
  static FileEnv& Real();
};

class SlotFile {
 public:
  enum class Mode { kReadWrite, kReadOnly };

  // Opens the file (created empty when missing in kReadWrite) with slots of
  // slot_size bytes. Without a Retry, a device that is not ready is not
  // asked about (a tool, a test of the file).
  SlotFile(std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env);
  SlotFile(Retry& retry, std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env);
  ~SlotFile();
  SlotFile(SlotFile&&) noexcept;
  SlotFile& operator=(SlotFile&&) noexcept;

  std::size_t slot_size() const { return slot_size_; }

  // The number of slots, by the rounding rule above.
  std::int64_t SlotCount();
  // The file's length in bytes: whether its last slot was written whole.
  std::uint64_t Length();

  // Slot n (from 1): slot_size bytes, zero bytes where the file ends first.
  std::string Read(std::int64_t slot);

  // Writes slot n (from 1) and syncs it before returning. A slot past the end
  // lengthens the file. kIllegalCall for a slot below 1 or bytes of another
  // size.
  void Write(std::int64_t slot, std::string_view bytes);

  // Calls visit(slot, bytes) for each slot from first to last, reading the
  // file in large chunks (the reports read a whole day this way).
  void Scan(std::int64_t first, std::int64_t last,
            const std::function<void(std::int64_t, std::string_view)>& visit);
  // The same a chunk at a time: visit(first slot of the chunk, the bytes of
  // its slots, a whole number of slots), for work over a million slots that
  // cannot afford a call per slot.
  void ScanChunks(std::int64_t first, std::int64_t last,
                  const std::function<void(std::int64_t, std::string_view)>& visit);

  // Closes the file; the destructor does it otherwise.
  void Close();

 private:
  SlotFile(Retry* retry, std::string_view name, std::size_t slot_size, Mode mode, FileEnv& env);
  template <typename Op>
  auto Unit(Op&& op) -> decltype(op());
  Retry* retry_ = nullptr;  // must outlive the file
  std::unique_ptr<DiskFile> file_;
  std::size_t slot_size_;
};

// The slot count of a file of that length (the rounding rule above).
std::int64_t SlotCountOf(std::uint64_t length, std::size_t slot_size);

}  // namespace quilop
