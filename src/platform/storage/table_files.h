// Whole table files put in the place of others. A table file is not alone:
// after a crash in the middle of a change, SQLite's rollback journal
// (NAME-journal) stays beside it until the next open plays it back. Renamed
// over the old file, a new file would meet that journal and have the old
// file's pages played into it; so the journal is dealt with first.
#pragma once

#include <string_view>

namespace quilop {

class Retry;

// Puts the table file `from` (closed, complete) in the place of table file
// `name` with one rename, as ReplaceFile does: a crash at any moment leaves
// the old table or the new one. A journal left beside the old file is played
// back into it first (or, when the old file is too damaged for that,
// deleted: it belongs to no file that stays). With keep_as, the old table
// also stays under that name, an older table of that name and its side files
// deleted first. Each step is a retry unit of `retry` (platform/retry.h).
void ReplaceTableFile(Retry& retry, std::string_view from, std::string_view name, std::string_view keep_as = {});

// Deletes a table file that was being built and will not be used, with its
// side files, as far as it can: for the way out of a failure, so it never
// fails and never asks the device trap.
void DiscardTableFile(std::string_view file_name) noexcept;

}  // namespace quilop
