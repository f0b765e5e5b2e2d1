// What the benchmarks share about the disk: the real files and printers
// with every sync left out, and a device trap that is never asked.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/printer/printer_channel.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/storage/slot_file.h"

namespace quilop::bench {

// The real files, with every sync left out: the slots' fdatasync, and those
// of the small files replaced whole (a counter, a mark), which take the
// real way otherwise (ReplacedFile with flush false: the same system calls
// but the syncs).
class NoSyncEnv : public FileEnv {
 public:
  void ReplaceContents(std::string_view name, std::string_view bytes) override {
    ReplacedFile(name, ReplacedFile::Kind::kDurable, false).Replace(bytes);
  }
  void ReplaceMark(std::string_view name, std::string_view bytes) override {
    ReplacedFile(name, ReplacedFile::Kind::kMark, false).Replace(bytes);
  }
  std::unique_ptr<ReplacedFile> OpenReplaced(std::string_view name, ReplacedFile::Kind kind) override {
    return std::make_unique<ReplacedFile>(name, kind, false);
  }
  std::unique_ptr<DiskFile> OpenReadWrite(std::string_view name) override {
    return std::make_unique<File>(FileEnv::Real().OpenReadWrite(name));
  }
  std::unique_ptr<DiskFile> OpenReadOnly(std::string_view name) override {
    return std::make_unique<File>(FileEnv::Real().OpenReadOnly(name));
  }

 private:
  struct File : DiskFile {
    explicit File(std::unique_ptr<DiskFile> real) : real_(std::move(real)) {}
    std::uint64_t Size() override { return real_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) override {
      return real_->ReadAt(offset, out, n);
    }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override { real_->WriteAt(offset, bytes); }
    void Sync() override {}
    std::unique_ptr<DiskFile> real_;
  };
};

// Printers of the real kinds, a printer file's sync left out.
struct NoSyncPrinterEnv : PrinterEnv {
  int SyncFile(int) override { return 0; }
};

// A trap that should never be asked: the bench's disk is fine.
struct NoTrap : DeviceTrap {
  void DeviceNotReady(int, Device) override { std::abort(); }
};

}  // namespace quilop::bench
