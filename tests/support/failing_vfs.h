// A disk that fails on demand under the table store: an SQLite VFS in front
// of the system's, made the default one while it lives, so every table
// opened meanwhile reads and writes through it. It counts the file
// operations (reads, writes, syncs, truncations, deletions) and makes the
// chosen ones fail as a dying disk does: SQLite sees an I/O error, and the
// system error it asks for is the errno chosen (EIO by default).
//
//   FailingVfs disk;
//   disk.fail_at = {3};      // the third operation from now fails
//   table.Insert(row);
//
// Only one may exist at a time; tables opened through it must be closed
// before it goes.
#pragma once

#include <cerrno>
#include <set>

namespace quilop::testing {

class FailingVfs {
 public:
  FailingVfs();
  ~FailingVfs();
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // Starts counting again from 0, with nothing set to fail.
  void Reset();

  int operations = 0;       // file operations so far
  int failures = 0;         // of which made to fail
  std::set<int> fail_at;    // the numbers (from 1) of the operations to fail
  int error = EIO;          // what the system says about a failed one
};

}  // namespace quilop::testing
