// Files of the data folder (the current directory). Names are matched
// without regard to letter case through ResolveName, which every open,
// existence test and deletion of the program uses, so TIcKET.FRM and
// ticket.frm are the same file; a new file gets the spelling the program
// uses. Every operating-system error becomes a failure number. Each routine
// that can fail is a retry unit (platform/failure.h): a disk that is not
// ready is asked about through the installed device trap and the routine
// done again from its start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilop {

// The name to open for `name`: the existing entry whose name equals it
// without regard to letter case (an exact match wins), or the name itself
// when there is none. A name with a folder part is resolved inside that
// folder; the folder part is taken as written.
std::string ResolveName(std::string_view name);

// True when a file of that name (any letter case) exists.
bool FileNameExists(std::string_view name);

// True when the file can be opened for reading (it is closed again at once),
// false when it does not exist; every other failure travels on. It opens
// without blocking, so a named pipe with no writer cannot hang the check.
bool FileExists(std::string_view name);

// The names in the current folder that match the pattern ("*" any run, "?"
// any one character, letter case ignored), sorted by their upper-case form.
// Names come back as the folder holds them (UTF-8 names converted to code
// page 437).
std::vector<std::string> ListMatching(std::string_view pattern);

// The whole content of a file; fails with kFileNotFound when it is missing.
std::string ReadWholeFile(std::string_view name);

// Replaces a file atomically: writes a temporary file beside it, flushes it
// to disk, renames it over the old one and flushes the folder. A crash at any
// moment leaves either the old file or the new one, never a short one.
// mode is used for a file that does not exist yet.
void WriteFileAtomic(std::string_view name, std::string_view bytes, unsigned mode = 0644);

// Puts the file `from` in the place of `name` with one rename and flushes
// the folder, so a crash at any moment leaves the old file or the new one.
// With keep_as, the old file (when there is one) also stays under that name:
// a link made before the rename, replacing an older one of that name.
void ReplaceFile(std::string_view from, std::string_view name, std::string_view keep_as = {});

// Appends the bytes to a file (created when missing) and flushes them to
// disk before returning.
void AppendDurable(std::string_view name, std::string_view bytes);

// Deletes a file; a missing one fails with kFileNotFound.
void RemoveFile(std::string_view name);
// Deletes a file when it exists; true when it did.
bool RemoveFileIfExists(std::string_view name);

// Flushes the folder that holds `name`, so a rename or a new file in it
// survives a power cut.
void SyncFolderOf(std::string_view name);

// Throws the failure that matches errno after a failed system call; the
// second form names the file the call was about (Failure::file).
[[noreturn]] void ThrowErrno();
[[noreturn]] void ThrowErrno(std::string_view file);

}  // namespace quilop
