// A FileEnv for tests, in front of the real files: it counts the syncs and
// can make writes, syncs or whole-file replacements fail with a chosen
// errno, as a dying disk (EIO) or a full one (ENOSPC) would.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/storage/slot_file.h"

namespace quilop::testing {

class FakeFileEnv : public FileEnv {
 public:
  // What happened, in order: "write <offset> <size>", "sync", "replace <name>".
  std::vector<std::string> log;
  int syncs = 0;
  // The errno the next writes (syncs, reads) fail with (0: they succeed),
  // and how many of them fail before they work again (-1: all of them).
  int fail_writes_with = 0;
  int failing_writes = -1;
  int fail_syncs_with = 0;
  int failing_syncs = -1;
  int fail_reads_with = 0;
  int failing_reads = -1;
  // Runs before every write, with the offset: a test can kill the process
  // or change the failure there.
  std::function<void(std::uint64_t)> before_write;
  // The errno the next whole-file replacements fail with, and how many.
  int fail_replaces_with = 0;
  int failing_replaces = -1;

  void ReplaceContents(std::string_view name, std::string_view bytes) override {
    if (fail_replaces_with != 0) {
      const int err = fail_replaces_with;
      if (failing_replaces > 0 && --failing_replaces == 0) fail_replaces_with = 0;
      throw Failure(FailureFromErrno(err), "a replacement made to fail");
    }
    log.push_back("replace " + std::string(name));
    FileEnv::ReplaceContents(name, bytes);
  }

  std::unique_ptr<DiskFile> OpenReadWrite(std::string_view name) override {
    return std::make_unique<File>(*this, FileEnv::Real().OpenReadWrite(name));
  }
  std::unique_ptr<DiskFile> OpenReadOnly(std::string_view name) override {
    return std::make_unique<File>(*this, FileEnv::Real().OpenReadOnly(name));
  }

 private:
  class File : public DiskFile {
   public:
    File(FakeFileEnv& env, std::unique_ptr<DiskFile> real) : env_(env), real_(std::move(real)) {}
    std::uint64_t Size() override { return real_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) override {
      if (env_.fail_reads_with != 0) {
        const int err = env_.fail_reads_with;
        if (env_.failing_reads > 0 && --env_.failing_reads == 0) env_.fail_reads_with = 0;
        throw Failure(FailureFromErrno(err), "a read made to fail");
      }
      return real_->ReadAt(offset, out, n);
    }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override {
      if (env_.before_write) env_.before_write(offset);
      if (env_.fail_writes_with != 0) {
        const int err = env_.fail_writes_with;
        if (env_.failing_writes > 0 && --env_.failing_writes == 0) env_.fail_writes_with = 0;
        throw Failure(FailureFromErrno(err), "a write made to fail");
      }
      env_.log.push_back("write " + std::to_string(offset) + " " + std::to_string(bytes.size()));
      real_->WriteAt(offset, bytes);
    }
    void Sync() override {
      if (env_.fail_syncs_with != 0) {
        const int err = env_.fail_syncs_with;
        if (env_.failing_syncs > 0 && --env_.failing_syncs == 0) env_.fail_syncs_with = 0;
        throw Failure(FailureFromErrno(err), "a sync made to fail");
      }
      env_.log.push_back("sync");
      ++env_.syncs;
      real_->Sync();
    }

   private:
    FakeFileEnv& env_;
    std::unique_ptr<DiskFile> real_;
  };
};

}  // namespace quilop::testing
