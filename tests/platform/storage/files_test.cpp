#include "platform/storage/files.h"

#include "platform/storage/failing_sync.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(FilesTest, ResolveNameIgnoresLetterCase) {
  WriteFile("TIcKET.FRM", "x");
  WriteFile("a.dat", "lower");
  WriteFile("A.DAT", "upper");
  fs::create_directory("sub");
  WriteFile("sub/Foo.txt", "");
  struct Case {
    const char* asked;
    const char* opened;
  };
  const Case cases[] = {
      {"ticket.frm", "TIcKET.FRM"},
      {"TICKET.FRM", "TIcKET.FRM"},
      {"TIcKET.FRM", "TIcKET.FRM"},
      {"a.dat", "a.dat"},          // an exact match wins
      {"A.DAT", "A.DAT"},
      {"A.Dat", "A.DAT"},          // of two spellings, the first in byte order
      {"NEW.NUM", "NEW.NUM"},      // a new file keeps the program's spelling
      {"sub/FOO.TXT", "sub/Foo.txt"},
      {"SUB/foo.txt", "SUB/foo.txt"},  // the folder part is taken as written
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveName(c.asked), c.opened) << c.asked;
  EXPECT_TRUE(FileNameExists("TiCkEt.FrM"));
  EXPECT_FALSE(FileNameExists("NEW.NUM"));
}

TEST_F(FilesTest, ListMatchingIgnoresCaseAndSortsByName) {
  for (const char* name : {"b.num", "A.NUM", "c.Num", "A.DAT", "ANUM", "x.NUMX"}) WriteFile(name, "");
  EXPECT_EQ(ListMatching("*.NUM"), (std::vector<std::string>{"A.NUM", "b.num", "c.Num"}));
  EXPECT_EQ(ListMatching("?.num"), (std::vector<std::string>{"A.NUM", "b.num", "c.Num"}));
  EXPECT_EQ(ListMatching("a*"), (std::vector<std::string>{"A.DAT", "A.NUM", "ANUM"}));
  EXPECT_TRUE(ListMatching("*.TMP").empty());
}

TEST_F(FilesTest, WriteFileAtomicReplacesTheContentAndLeavesNoTemporaryFile) {
  WriteFile("QUILOP.CFG", "old content that is longer");
  ::chmod("QUILOP.CFG", 0664);
  ::umask(022);  // would take the group's write permission off a new file
  WriteFileAtomic("quilop.cfg", "new");
  EXPECT_EQ(ReadFile("QUILOP.CFG"), "new");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"QUILOP.CFG"});
  struct stat st;
  ASSERT_EQ(::stat("QUILOP.CFG", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);  // the old file's permissions kept

  WriteFileAtomic("FRESH.NUM", std::string("\0\x01", 2));
  EXPECT_EQ(ReadFile("FRESH.NUM"), std::string("\0\x01", 2));
}

// A replacement flushes the new file before its rename and, after it, the
// file under its new name (FAT writes the entry's size and first cluster
// with the file), always; then the folder, but for a mark only when the
// file is new (an older mark lost in a power cut is whole, and only asks a
// question again).
TEST_F(FilesTest, AMarkFlushesItsFolderOnlyWhenItIsNew) {
  struct Case {
    bool mark;
    bool exists;
    int file_flushes, folder_flushes;
  };
  const Case cases[] = {{true, false, 2, 1}, {true, true, 2, 0}, {false, false, 2, 1}, {false, true, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mark ? "mark" : "whole file") + (c.exists ? ", replaced" : ", new"));
    RemoveFileIfExists("040624.STP");
    if (c.exists) WriteFileAtomic("040624.stp", " 6 \r\n");
    testing::failing_sync::ResetCounts();
    if (c.mark)
      WriteMarkAtomic("040624.STP", " 7 \r\n");
    else
      WriteFileAtomic("040624.STP", " 7 \r\n");
    EXPECT_EQ(testing::failing_sync::FileFlushes(), c.file_flushes);
    EXPECT_EQ(testing::failing_sync::FolderFlushes(), c.folder_flushes);
    EXPECT_EQ(ReadWholeFile("040624.STP"), " 7 \r\n");
    EXPECT_EQ(ListMatching("040624.*").size(), 1u);  // the old spelling kept, no temporary file
  }
}

// The folder's flush is what keeps a replaced or a new file's name through a
// power cut: when it fails, the write fails as when the file's own flush
// does (a device failure, the caller's retry unit). A folder whose flush the
// file system does not support (EINVAL) passes, as does a deletion, which
// has happened for everyone already.
TEST_F(FilesTest, AFailedFlushOfTheFolderFailsTheWriteThatReliesOnIt) {
  struct Case {
    const char* what;
    bool exists;
    int err;
    int expected;  // -1: no failure
    int failed_flushes;
    std::function<void()> write;
  };
  const auto replace = [] { WriteFileAtomic("QUILOP.CFG", "nuovo"); };
  const Case cases[] = {
      {"a new file replaced whole", false, EIO, failure::kDeviceIo, 1, replace},
      {"a file replaced whole", true, EIO, failure::kDeviceIo, 1, replace},
      {"a file replaced whole, a timeout", true, ETIMEDOUT, failure::kDeviceTimeout, 1, replace},
      {"a new mark", false, EIO, failure::kDeviceIo, 1, [] { WriteMarkAtomic("QUILOP.CFG", "nuovo"); }},
      {"a mark replaced (no folder flush)", true, EIO, -1, 0, [] { WriteMarkAtomic("QUILOP.CFG", "nuovo"); }},
      {"a file put in place", true, EIO, failure::kDeviceIo, 1,
       [] {
         WriteFile("NEW.CFG", "nuovo");
         ReplaceFile("NEW.CFG", "QUILOP.CFG");
       }},
      {"a replacement committed", true, EIO, failure::kDeviceIo, 1,
       [] {
         FileReplacement file("QUILOP.CFG");
         file.Write("nuovo");
         file.Commit();
       }},
      {"a folder flush not supported", true, EINVAL, -1, 1, replace},
      {"a deletion", true, EIO, -1, 1, [] { RemoveFile("QUILOP.CFG"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFileIfExists("QUILOP.CFG");
    if (c.exists) WriteFile("QUILOP.CFG", "vecchio");
    testing::failing_sync::FailNextFolders(1, c.err);
    EXPECT_EQ(FailureNumber(c.write), c.expected);
    EXPECT_EQ(testing::failing_sync::Failed(), c.failed_flushes);
    testing::failing_sync::FailNextFolders(0);
    // Whatever failed, no temporary file is left beside the file.
    for (const std::string& name : FolderNames()) EXPECT_EQ(name, "QUILOP.CFG");
  }
}

TEST_F(FilesTest, FailedReplacementLeavesNoTemporaryFileBehind) {
  // The rename cannot put a file in the place of a folder.
  fs::create_directory("QUILOP.CFG");
  WriteFile("QUILOP.CFG/inside", "kept");
  EXPECT_EQ(FailureNumber([] { WriteFileAtomic("QUILOP.CFG", "new"); }), failure::kPathAccess);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"QUILOP.CFG"});
  EXPECT_EQ(ReadFile("QUILOP.CFG/inside"), "kept");
}

TEST_F(FilesTest, FileReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
  WriteFile("vendite.csv", "old");
  {
    FileReplacement file("VENDITE.CSV");
    file.Write("half ");
    EXPECT_EQ(ReadFile("vendite.csv"), "old");  // while it is written
  }  // a failure on the way: no Commit
  EXPECT_EQ(ReadFile("vendite.csv"), "old");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"vendite.csv"});

  FileReplacement file("VENDITE.CSV");
  file.Write("new ");
  file.Write("content");
  file.Commit();
  EXPECT_EQ(ReadFile("vendite.csv"), "new content");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"vendite.csv"});
  EXPECT_EQ(FailureNumber([&] { file.Write("more"); }), failure::kBadFileNumber);
}

TEST_F(FilesTest, WriteFileAtomicNeverWritesThroughWhatStandsUnderATemporaryName) {
  // A link planted where the temporary file used to be made, another in the
  // settings' own place, and what a crash left of an earlier replacement.
  WriteFile("victim", "not to be touched");
  ::chmod("victim", 0600);
  WriteFile("QUILOP.CFG.k3J9xQ.tmp~", "half of a crashed write");
  WriteFile("QUILOP.CFG.a1.tmp~", "not a name of ours");
  for (bool settings_are_a_link : {false, true}) {
    SCOPED_TRACE(settings_are_a_link);
    fs::remove("QUILOP.CFG");
    if (settings_are_a_link)
      fs::create_symlink("victim", "QUILOP.CFG");
    else
      WriteFile("QUILOP.CFG", "old");
    fs::create_symlink("victim", "QUILOP.CFG.tmp~");
    WriteFileAtomic("QUILOP.CFG", "new");
    EXPECT_EQ(ReadFile("victim"), "not to be touched");
    struct stat st;
    ASSERT_EQ(::stat("victim", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat("QUILOP.CFG", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the settings are a file, never a link
    EXPECT_EQ(ReadFile("QUILOP.CFG"), "new");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"QUILOP.CFG", "QUILOP.CFG.a1.tmp~", "victim"}));
  }
}

TEST_F(FilesTest, TemporaryNamesAreNewEachTime) {
  // Each replacement makes its own temporary file: watch the names go by.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    int fd = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, ".", IN_CREATE), 0);
    WriteFileAtomic("251295.NUM", " 7 \r\n");
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    ASSERT_GT(n, 0);
    const auto* event = reinterpret_cast<const inotify_event*>(buffer);
    const std::string name = event->name;
    EXPECT_EQ(name.rfind("251295.NUM.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("251295.NUM.XXXXXX.tmp~").size()) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"251295.NUM"});
}

TEST_F(FilesTest, KeepAsLeavesTheOldFileBesideTheNewOne) {
  WriteFileAtomic("SETUP.MNU", "new, nothing to keep", 0644, "SETUP.MNU.bak");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"SETUP.MNU"});
  WriteFile("SETUP.MNU.bak", "an older backup");
  ::chmod("SETUP.MNU", 0640);
  WriteFileAtomic("setup.mnu", "newer", 0644, "SETUP.MNU.bak");
  EXPECT_EQ(ReadFile("SETUP.MNU"), "newer");
  EXPECT_EQ(ReadFile("SETUP.MNU.bak"), "new, nothing to keep");
  struct stat st;
  ASSERT_EQ(::stat("SETUP.MNU.bak", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"SETUP.MNU", "SETUP.MNU.bak"}));
}

// Whether the test folder's file system swaps two names in one step, one
// that goes to the disk with the folder's sync (ext4, tmpfs: not FAT),
// asked of the system itself, not of the code under test.
bool FolderCanSwapNames() {
  struct statfs fs;
  if (::statfs(".", &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC) return false;
  WriteFile("swap.a", "a");
  WriteFile("swap.b", "b");
  const bool can = ::renameat2(AT_FDCWD, "swap.a", AT_FDCWD, "swap.b", RENAME_EXCHANGE) == 0;
  fs::remove("swap.a");
  fs::remove("swap.b");
  return can;
}

// The inode under a name: a file swapped into place is another file.
ino_t InodeOf(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 ? st.st_ino : 0;
}

// A counter replaced at every receipt: the first replacement puts the old
// file aside as the spare, each later one writes into the spare and swaps
// it in. The syncs are those of the floor's replacement (the new bytes,
// then the folder), and a mark's swap waits for the folder's next sync,
// which must come before its spare, the file under the name before that
// swap, is written again.
TEST_F(FilesTest, AFileReplacedAgainAndAgainSwapsTwoFiles) {
  if (!FolderCanSwapNames()) GTEST_SKIP() << "the test folder's file system cannot swap two names";
  struct Case {
    ReplacedFile::Kind kind;
    bool folder_synced_between;  // by another file's replacement (the counter's, for the mark)
    int later_folder_flushes;
  };
  const Case cases[] = {{ReplacedFile::Kind::kDurable, false, 1},
                        {ReplacedFile::Kind::kMark, true, 0},
                        {ReplacedFile::Kind::kMark, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind == ReplacedFile::Kind::kMark ? "mark" : "counter") +
                 (c.folder_synced_between ? ", folder synced between" : ""));
    RemoveFileIfExists("240695.NUM");
    WriteFile("240695.num", " 0 \r\n");
    ::chmod("240695.num", 0640);
    WriteFile("240695.NUM.k3J9xQ.tmp~", "half of a crashed write");
    const ino_t first = InodeOf("240695.num");
    {
      ReplacedFile counter("240695.NUM", c.kind);
      testing::failing_sync::ResetCounts();
      counter.Replace(" 1 \r\n");
      ASSERT_FALSE(counter.spare().empty());
      EXPECT_EQ(testing::failing_sync::FileFlushes(), 1);
      EXPECT_EQ(testing::failing_sync::FolderFlushes(), c.kind == ReplacedFile::Kind::kDurable ? 1 : 0);
      EXPECT_EQ(ReadFile("240695.num"), " 1 \r\n");  // the old spelling kept
      EXPECT_EQ(ReadFile(counter.spare()), " 0 \r\n");  // the old file, put aside
      EXPECT_EQ(InodeOf(counter.spare().c_str()), first);
      // The crash's leftover deleted, the spare a temporary file of the kind.
      EXPECT_EQ(FolderNames(), (std::vector<std::string>{"240695.num", counter.spare()}));
      EXPECT_EQ(counter.spare().size(), std::string("240695.num.XXXXXX.tmp~").size());
      for (int receipt = 2; receipt <= 12; ++receipt) {
        if (c.folder_synced_between) counter.FolderSynced();
        testing::failing_sync::ResetCounts();
        // A mark of a new length each time (one of the same length is
        // written in place, below).
        const int number = c.kind == ReplacedFile::Kind::kMark && receipt % 2 == 0 ? receipt * 100 : receipt;
        const std::string text = " " + std::to_string(number) + " \r\n";
        counter.Replace(text);
        EXPECT_EQ(ReadFile("240695.num"), text);
        EXPECT_EQ(testing::failing_sync::FileFlushes(), 1);
        EXPECT_EQ(testing::failing_sync::FolderFlushes(), c.later_folder_flushes);
        // The same two files in turn, no third one ever made.
        EXPECT_EQ(InodeOf("240695.num") == first, receipt % 2 == 0);
        EXPECT_EQ(FolderNames().size(), 2u);
      }
      struct stat st;
      ASSERT_EQ(::stat("240695.num", &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    // The spare goes with the replacement.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"240695.num"});
    EXPECT_EQ(ReadFile("240695.num"), c.kind == ReplacedFile::Kind::kMark ? " 1200 \r\n" : " 12 \r\n");
  }
}

// A mark as long as the one under its name is written over it in place:
// the same file, no flush of the file or the folder, the bytes sent on to
// the disk; one of another length is swapped in as above, and a file that
// is not the mark's alone (another name for it, a link in its place, gone)
// is replaced the usual way, with the new bytes under the name.
TEST_F(FilesTest, AMarkOfTheSameLengthIsWrittenInPlace) {
  struct Case {
    const char* what;
    const char* next;
    std::function<void()> meddle;
    bool in_place;
  };
  const Case cases[] = {
      {"the same length", " 2 \r\n", [] {}, true},
      {"a longer number", " 10 \r\n", [] {}, false},
      {"another name for the file", " 2 \r\n", [] { fs::create_hard_link("010724.STP", "other"); }, false},
      {"a link in the file's place", " 2 \r\n",
       [] {
         fs::rename("010724.STP", "other");
         fs::create_symlink("other", "010724.STP");
       },
       false},
      {"the file gone", " 2 \r\n", [] { fs::remove("010724.STP"); }, false},
      // A dying disk: the usual way, whose sync tells.
      {"sending it on failing", " 2 \r\n", [] { testing::failing_sync::FailNextWriteOuts(1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : FolderNames()) fs::remove(name);
    WriteFile("010724.STP", " 0 \r\n");
    ReplacedFile mark("010724.STP", ReplacedFile::Kind::kMark);
    mark.Replace(" 1 \r\n");
    mark.FolderSynced();
    c.meddle();
    const ino_t before = InodeOf("010724.STP");
    const std::string other = fs::exists("other") ? ReadFile("other") : "";
    testing::failing_sync::ResetCounts();
    mark.Replace(c.next);
    testing::failing_sync::FailNextWriteOuts(0);
    struct stat st;
    ASSERT_EQ(::lstat("010724.STP", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("010724.STP"), c.next);
    EXPECT_EQ(st.st_ino == before, c.in_place);
    if (c.in_place) {
      EXPECT_EQ(testing::failing_sync::WriteOuts(), 1);
      EXPECT_EQ(testing::failing_sync::FileFlushes(), 0);
      EXPECT_EQ(testing::failing_sync::FolderFlushes(), 0);
    } else {
      EXPECT_GE(testing::failing_sync::FileFlushes(), 1);  // made whole and synced the usual way
    }
    if (!other.empty()) {
      EXPECT_EQ(ReadFile("other"), other);  // never written through
    }
  }
}

// What can happen to the spare and the file between two replacements, and
// what the next replacement does: never writes through a link or into a
// file another name shares, and the file under the name is always the new
// bytes, a regular file, alone with at most its spare.
TEST_F(FilesTest, AReplacementTakesNoSpareItCannotTrust) {
  if (!FolderCanSwapNames()) GTEST_SKIP() << "the test folder's file system cannot swap two names";
  struct Case {
    const char* what;
    std::function<void(const std::string& spare)> meddle;
  };
  const Case cases[] = {
      {"the spare deleted", [](const std::string& spare) { fs::remove(spare); }},
      {"a link in the spare's place",
       [](const std::string& spare) {
         fs::remove(spare);
         fs::create_symlink("victim", spare);
       }},
      {"another name for the spare", [](const std::string& spare) { fs::create_hard_link(spare, "victim2"); }},
      {"the file deleted", [](const std::string&) { fs::remove("010724.STP"); }},
      {"a link in the file's place",
       [](const std::string&) {
         fs::remove("010724.STP");
         fs::create_symlink("victim", "010724.STP");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : FolderNames()) fs::remove(name);
    WriteFile("victim", "not to be touched");
    WriteFile("010724.STP", " 0 \r\n");
    // A counter's: a mark of the same length is written in place.
    ReplacedFile mark("010724.STP", ReplacedFile::Kind::kDurable);
    mark.Replace(" 1 \r\n");
    ASSERT_FALSE(mark.spare().empty());
    const std::string spare = mark.spare();
    c.meddle(spare);
    mark.Replace(" 2 \r\n");
    mark.Replace(" 3 \r\n");
    EXPECT_EQ(ReadFile("victim"), "not to be touched");
    if (fs::exists("victim2")) {
      EXPECT_EQ(ReadFile("victim2"), " 0 \r\n");
    }
    struct stat st;
    ASSERT_EQ(::lstat("010724.STP", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("010724.STP"), " 3 \r\n");
    mark.Close();
    std::vector<std::string> left = FolderNames();
    std::erase(left, "victim2");
    EXPECT_EQ(left, (std::vector<std::string>{"010724.STP", "victim"}));
  }
}

// A sync that fails leaves the old file under the name, and the same
// replacement made again (R in the retry box) puts the new one there.
TEST_F(FilesTest, AReplacementWhoseSyncFailedCanBeMadeAgain) {
  WriteFile("010724.NUM", " 4 \r\n");
  ReplacedFile counter("010724.NUM", ReplacedFile::Kind::kDurable);
  counter.Replace(" 5 \r\n");
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::failing_sync::FailNext(1);
    EXPECT_EQ(FailureNumber([&] { counter.Replace(" 6 \r\n"); }), failure::kDeviceIo);
    EXPECT_EQ(ReadFile("010724.NUM"), " 5 \r\n");
  }
  testing::failing_sync::FailNext(0);
  counter.Replace(" 6 \r\n");
  EXPECT_EQ(ReadFile("010724.NUM"), " 6 \r\n");
  // The folder's flush failing after the swap: the new number is there but
  // not known on the disk, the replacement fails, and the one made again
  // flushes the folder before it touches the spare (the file before).
  testing::failing_sync::FailNextFolders(1);
  EXPECT_EQ(FailureNumber([&] { counter.Replace(" 7 \r\n"); }), failure::kDeviceIo);
  EXPECT_EQ(testing::failing_sync::Failed(), 1);
  testing::failing_sync::ResetCounts();
  counter.Replace(" 7 \r\n");
  EXPECT_EQ(ReadFile("010724.NUM"), " 7 \r\n");
  EXPECT_EQ(testing::failing_sync::FolderFlushes(), 2);  // the one that failed, then the swap's
  counter.Replace(" 8 \r\n");
  EXPECT_EQ(ReadFile("010724.NUM"), " 8 \r\n");
  counter.Close();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"010724.NUM"});
}

// A new file is renamed into place as WriteFileAtomic does, the folder
// synced even for a mark (its name must survive); the next replacement
// swaps.
TEST_F(FilesTest, AReplacedFileThatIsNewIsRenamedIntoPlace) {
  for (ReplacedFile::Kind kind : {ReplacedFile::Kind::kDurable, ReplacedFile::Kind::kMark}) {
    RemoveFileIfExists("010724.STP");
    ReplacedFile mark("010724.STP", kind);
    testing::failing_sync::ResetCounts();
    mark.Replace(" 0 \r\n");
    EXPECT_EQ(ReadFile("010724.STP"), " 0 \r\n");
    EXPECT_TRUE(mark.spare().empty());
    EXPECT_EQ(testing::failing_sync::FolderFlushes(), 1);
    mark.Replace(" 1 \r\n");
    EXPECT_EQ(ReadFile("010724.STP"), " 1 \r\n");
    mark.Close();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"010724.STP"});
  }
}

TEST_F(FilesTest, AppendDurableCreatesThenAppends) {
  AppendDurable(testing::NoRetry(), "History.LOG", "uno\r\n");
  AppendDurable(testing::NoRetry(), "HISTORY.log", "due\r\n");  // the same file, whatever the case
  EXPECT_EQ(ReadFile("History.LOG"), "uno\r\ndue\r\n");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"History.LOG"});
}

TEST_F(FilesTest, ReadingAndRemovingMissingFilesFail) {
  EXPECT_EQ(FailureNumber([] { (void)ReadWholeFile("MISSING.TXT"); }), failure::kFileNotFound);
  EXPECT_EQ(FailureNumber([] { RemoveFile("MISSING.TXT"); }), failure::kFileNotFound);
  EXPECT_FALSE(RemoveFileIfExists("MISSING.TXT"));
  WriteFile("Here.Txt", "abc");
  EXPECT_EQ(ReadWholeFile("HERE.TXT"), "abc");
  EXPECT_TRUE(RemoveFileIfExists("here.txt"));
  EXPECT_TRUE(FolderNames().empty());
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(FilesTest, FileExistsTurnsOnlyFileNotFoundIntoFalse) {
  WriteFile("TIcKET.FRM", "");
  WriteFile("PLAIN", "");
  const std::size_t open_before = OpenDescriptors();
  EXPECT_FALSE(FileExists("QUILOP.MNU"));
  EXPECT_TRUE(FileExists("ticket.frm"));  // another letter case
  EXPECT_TRUE(FileExists("TIcKET.FRM"));
  EXPECT_EQ(OpenDescriptors(), open_before);  // opened and closed again
  EXPECT_FALSE(FileExists("NOFOLDER/X"));

  // Any other failure travels on: a path through a regular file.
  EXPECT_EQ(FailureNumber([] { (void)FileExists("PLAIN/X"); }), failure::kPathNotFound);
}

TEST_F(FilesTest, FileExistsDoesNotHangOnANamedPipe) {
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  EXPECT_TRUE(FileExists("pipe"));
}

TEST_F(FilesTest, DeskFilesThatAreNoRegularFileAreRefusedWithoutWaiting) {
  // Nobody writes to or reads from the pipe: an open that waits would hang
  // the test (and the desk) for good.
  ASSERT_EQ(::mkfifo("QUILOP.CFG", 0600), 0);
  fs::create_symlink("/dev/zero", "QUILOP.MNU");
  fs::create_symlink("/dev/null", "TIcKET.FRM");
  fs::create_directory("History.LOG");
  for (const char* name : {"quilop.cfg", "QUILOP.MNU", "TICKET.FRM", "History.LOG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureNumber([name] { (void)ReadWholeFile(name); }), failure::kBadFileMode);
    EXPECT_EQ(FailureNumber([name] { AppendDurable(testing::NoRetry(), name, "x"); }), failure::kBadFileMode);
    EXPECT_EQ(FailureNumber([name] { RequireRegularFile(name); }), failure::kBadFileMode);
  }
  RequireRegularFile("MISSING.DAT");
  WriteFile("USERS.DAT", "");
  RequireRegularFile("users.dat");
}

TEST_F(FilesTest, ReadWholeFileStopsAtItsLimit) {
  WriteFile("TIcKET.FRM", std::string(100, 'x'));
  EXPECT_EQ(ReadWholeFile("TICKET.FRM", 100).size(), 100u);
  EXPECT_EQ(FailureNumber([] { (void)ReadWholeFile("TICKET.FRM", 99); }), failure::kFileTooLarge);
  WriteFile("QUILOP.MNU", std::string(kTextFileLimit + 1, '\n'));
  EXPECT_EQ(FailureNumber([] { (void)ReadWholeFile("QUILOP.MNU"); }), failure::kFileTooLarge);
}

TEST_F(FilesTest, ANameWithANulByteOpensNothing) {
  const std::string name("STAMPA\0.TXT", 11);
  EXPECT_EQ(FailureNumber([&] { (void)ResolveName(name); }), failure::kBadFileName);
  EXPECT_EQ(FailureNumber([&] { AppendDurable(testing::NoRetry(), name, "x"); }), failure::kBadFileName);
  EXPECT_EQ(FailureNumber([&] { WriteFileAtomic(name, "x"); }), failure::kBadFileName);
  EXPECT_TRUE(FolderNames().empty());  // no file STAMPA either
}

}  // namespace
}  // namespace quilop
