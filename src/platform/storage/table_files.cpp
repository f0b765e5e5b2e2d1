#include "platform/retry.h"
#include "platform/storage/table_files.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/storage/files.h"
#include "platform/storage/table_store.h"

namespace quilop {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Opening the file and reading its schema is what makes SQLite play a hot
// journal back into it (and delete it). Whatever goes wrong here, the caller
// looks at the journal again afterwards.
void PlayBackJournal(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

void ReplaceTableFile(Retry& retry, std::string_view from, std::string_view name, std::string_view keep_as) {
  const std::string target = ResolveName(name);
  // SQLite names the journal after the file exactly as it was opened.
  const std::string journal = target + "-journal";
  if (Exists(journal)) PlayBackJournal(target);
  if (Exists(journal)) retry.Unit([&] { RemoveFileIfExists(journal); });
  // A journal beside an older kept table would be played into the one kept
  // now.
  if (!keep_as.empty()) retry.Unit([&] { DeleteTableFile(keep_as); });
  // A flush that failed after the rename leaves the new table in its place
  // and `from` gone: the try repeated after it makes the flushes again.
  bool tried = false;
  retry.Unit([&] {
    if (tried && !FileNameExists(from)) return FlushReplacedFile(target);
    tried = true;
    ReplaceFile(from, target, keep_as);
  });
}

void DiscardTableFile(std::string_view file_name) noexcept {
  try {
    const std::string path = ResolveName(file_name);
    for (const char* side : {"", "-journal", "-wal", "-shm"}) ::unlink((path + side).c_str());
  } catch (...) {
    // Left where it is: the next build deletes it first.
  }
}

}  // namespace quilop
