// The folder a benchmark works in: made fresh under the current folder
// (QUILOP_BENCH_DIR picks another parent, e.g. on the disk a data folder
// would be on), named after the benchmark, and removed with all it holds
// at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quilop::bench {

class ScratchFolder {
 public:
  // enter: the folder is the current one while it lives.
  explicit ScratchFolder(const char* name, bool enter = true) : enter_(enter) {
    const char* parent = std::getenv("QUILOP_BENCH_DIR");
    std::string templ = (std::filesystem::path(parent ? parent : ".") / (std::string(name) + ".XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = std::filesystem::absolute(templ);
    if (enter_) std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (enter_) std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool enter_;
  std::filesystem::path previous_ = std::filesystem::current_path();
  std::filesystem::path path_;
};

}  // namespace quilop::bench
