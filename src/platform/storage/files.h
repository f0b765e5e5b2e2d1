// Files of the data folder (the current directory). Names are matched
// without regard to letter case through ResolveName, which every open,
// existence test and deletion of the program uses, so TIcKET.FRM and
// ticket.frm are the same file; a new file gets the spelling the program
// uses. Every operating-system error becomes a failure number. The routines
// are not retry units by themselves: the caller wraps what R must do again
// in its Retry (platform/retry.h), save AppendDurable, which is given one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilop {

class Retry;

// The name to open for `name`: the existing entry whose name equals it
// without regard to letter case (an exact match wins), or the name itself
// when there is none. A name with a folder part is resolved inside that
// folder; the folder part is taken as written. A name holding a NUL byte
// fails with kBadFileName: no file can bear one, and the system would take
// the name as ending there and open another file.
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

// The most ReadWholeFile reads unless told otherwise: far more than any
// menu, ticket form or setting ever holds, and little enough that a wrong
// file in a desk file's place cannot eat the memory.
inline constexpr std::size_t kTextFileLimit = 1 << 20;

// The whole content of a file. Fails with kFileNotFound when it is missing,
// kBadFileMode when it is not a regular file (a named pipe or a device in
// its place: the open never waits for a writer), kFileTooLarge when it holds
// more than max_bytes.
std::string ReadWholeFile(std::string_view name, std::size_t max_bytes = kTextFileLimit);

// Replaces a file atomically: writes a temporary file beside it, flushes it
// to disk, renames it over the old one and flushes the folder. A crash at any
// moment leaves either the old file or the new one, never a short one.
// mode is used for a file that does not exist yet; a replaced file keeps its
// permissions. A link in the file's place is replaced by the new file (what
// it pointed to is not touched). With keep_as, the old file also stays under
// that name (as ReplaceFile does).
//
// The temporary file is NAME.XXXXXX.tmp~ (six random letters and digits),
// created exclusively, so it is always a new file of this run: a link or a
// file planted under that name is never written through. Temporary files a
// crash left beside NAME (and the NAME.tmp~ of earlier versions) are deleted
// before a new one is made.
void WriteFileAtomic(std::string_view name, std::string_view bytes, unsigned mode = 0644,
                     std::string_view keep_as = {});

// WriteFileAtomic for a mark whose newest state may be lost in a power cut
// as long as the one before stays whole: the new file is written and
// flushed before the rename, and under its new name after it, as always,
// so the file is never short or torn (on FAT the entry's size and first
// cluster go with the file); but the folder is flushed only when the file
// is new. For a record whose loss only asks a question again (the last
// receipt printed to the end: an older one offers a receipt for printing
// once more).
void WriteMarkAtomic(std::string_view name, std::string_view bytes);

// A small file that one owner replaces whole again and again: a day's
// receipt counter at every receipt (kDurable: as WriteFileAtomic, on the
// disk when Replace returns) and its mark of the last receipt printed
// (kMark: as WriteMarkAtomic, the newest state may be lost in a power cut,
// the one before stays whole).
//
// Where the file system can swap two names in one step (renameat2 with
// RENAME_EXCHANGE) and the swap goes to the disk with the folder's sync
// (ext2 to ext4, tmpfs; not FAT, which keeps a file's entry with the
// file), the file a Replace put aside stays beside the new one as its
// spare (NAME.XXXXXX.tmp~, a temporary file of the kind WriteFileAtomic
// makes); the next Replace writes the new bytes into the spare, syncs it,
// and swaps it with the file under the name. No
// file is created or deleted at each replacement (which costs the file
// system an inode and a freed block every time), and the file under the
// name is still, at every moment, a whole old one or a whole new one. A
// spare is written only once its swap is on the disk (the folder synced
// after it, by this file's Replace or another's: FolderSynced), so what the
// name held before a power cut is never the file being written. A kDurable
// Replace syncs the spare's data and, after the swap, the folder: two
// syncs; a kMark one the spare's data only, its swap going to the disk with
// the folder's next sync (the next line's, the counter's).
//
// A kMark whose new bytes are as long as the file under the name holds is
// written over it in place instead, and sent on to the disk without a wait
// (sync_file_range): its blocks are the file's already and no length
// changes, so nothing but those few bytes, within one sector of the disk,
// is written, and the disk writes a sector whole; a power cut leaves the
// old bytes or the new ones. Only a file nobody reads while it is written
// may be replaced so (the mark is read when its day opens).
//
// Where names are not swapped so (FAT and any other file system, a link in
// the file's place), each Replace is WriteFileAtomic or WriteMarkAtomic.
// The first Replace resolves the name (any letter case) and deletes the
// temporary files a crash left beside it, as those do. Close and the
// destructor delete the spare; one a crash left is a temporary file like
// any other, deleted at the next replacement. Not a retry unit: a Replace
// that failed may be made again, with the same bytes or others. flush false
// leaves out every sync, for a benchmark of the work around them.
class ReplacedFile {
 public:
  enum class Kind { kDurable, kMark };
  ReplacedFile(std::string_view name, Kind kind, bool flush = true);
  virtual ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  virtual void Replace(std::string_view bytes);
  // The folder was synced since the last Replace (another file of it was
  // replaced with kDurable): the last swap is on the disk.
  virtual void FolderSynced() { swap_pending_ = false; }
  // Deletes the spare; the next Replace starts afresh.
  virtual void Close();

  // The spare's path, empty when there is none (for the tests).
  const std::string& spare() const { return spare_; }

 protected:
  // For a FileEnv that replaces the file its own way.
  ReplacedFile() = default;

 private:
  void Afresh(std::string_view bytes);
  void Classic(std::string_view bytes);
  void SyncFolder();
  bool WriteInPlace(std::string_view bytes);

  std::string name_;
  Kind kind_ = Kind::kDurable;
  bool flush_ = true;
  std::string target_;  // the name resolved, at the first Replace
  std::string spare_;   // the file put aside by the last swap
  bool swap_pending_ = false;  // the last swap not yet known on the disk
  bool can_swap_ = true;       // false once the file system refused a swap
};

// A file too big to hold in memory (an export of a day of a million lines)
// written a piece at a time that replaces `name` whole, as WriteFileAtomic
// does: the pieces go into a temporary file of the same kind beside it, and
// Commit flushes that to disk and renames it over the old one. Destroyed
// without Commit (a failure on the way), it deletes the temporary file and
// leaves the old one as it was. Not a retry unit: the pieces are gone once
// written. flush false leaves out the flush to disk, for a benchmark of the
// writing alone.
class FileReplacement {
 public:
  explicit FileReplacement(std::string_view name, unsigned mode = 0644);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  void Write(std::string_view bytes);
  void Commit(bool flush = true);

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// Puts the file `from` in the place of `name` with one rename and flushes
// the folder, so a crash at any moment leaves the old file or the new one.
// With keep_as, the old file (when there is one) also stays under that name,
// replacing an older one of that name: a hard link made before the rename,
// or a copy (flushed, then renamed into place) on a file system without hard
// links.
void ReplaceFile(std::string_view from, std::string_view name, std::string_view keep_as = {});

// The flushes ReplaceFile makes after its rename (the file under its new
// name, then its folder), made again: for a try repeated after one of them
// failed, which finds `from` gone and the file already in its place.
void FlushReplacedFile(std::string_view name);

// Fails with kBadFileMode when something of that name (any letter case) is
// there and is not a regular file, links followed: a named pipe, a device or
// a folder in the place of a file that a library will open and wait on. A
// missing name passes.
void RequireRegularFile(std::string_view name);

// Appends the bytes to a file (created when missing) and flushes them to
// disk before returning. Anything but a regular file in its place fails with
// kBadFileMode, without waiting on a named pipe. A retry unit of `retry`:
// a try repeated after a device was not ready writes the bytes again at the
// same place, so they are never in the file twice, nor in part.
void AppendDurable(Retry& retry, std::string_view name, std::string_view bytes);

// What tells one state of a file from another without reading it: the file
// itself (a copy renamed into its place is another file), its size and its
// times of change. A file system's clock ticks coarsely (milliseconds, two
// seconds on FAT), so a change soon after the last one may leave every
// field as it was: a stamp of a file modified in the last kClockGrainNs is
// `recent`, and whoever relies on it takes the file as changed once more
// when it has Settled.
struct FileStamp {
  static constexpr std::int64_t kClockGrainNs = 2'000'000'000;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool recent = false;
  bool SameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns && changed_ns == other.changed_ns;
  }
  // True once any later change of the file would show in its times.
  bool Settled() const;
};
// The stamp of a file by its path as given (one stat, no folder scan);
// nothing when it cannot be had (the file is gone).
std::optional<FileStamp> StampOf(const std::string& path);

// Deletes the temporary files a crash left beside `name` (NAME.XXXXXX.tmp~
// in any letter case, and NAME.tmp~ of earlier versions), as the next
// replacement of the file would: for a file deleted for good.
void RemoveLeftoverTemporaries(std::string_view name);

// Deletes a file; a missing one fails with kFileNotFound.
void RemoveFile(std::string_view name);
// Deletes a file when it exists; true when it did.
bool RemoveFileIfExists(std::string_view name);

// Flushes the folder that holds `name`, so a rename or a new file in it
// survives a power cut. A failed flush fails as a file's own flush does (a
// device failure, for the caller's retry unit to repeat). Two cases pass: a
// folder the program may write in but not read (it cannot be opened to be
// flushed), and a file system that does not flush folders (EINVAL): the
// files' own flushes are then all the disk is given. A deletion's flush
// (RemoveFile) may fail without the deletion failing.
void SyncFolderOf(std::string_view name);

// Throws the failure that matches errno after a failed system call; the
// second form names the file the call was about (Failure::file).
[[noreturn]] void ThrowErrno();
[[noreturn]] void ThrowErrno(std::string_view file);

}  // namespace quilop
