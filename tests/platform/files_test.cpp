/*
 * Checks the file routines against real files in a temporary folder. Names are looked up without
 * regard to letter case, so several tests create a file in one spelling, reach it in another and
 * then list the folder to see that no second file appeared. Failures are compared by number, which
 * a helper draws from the exception a call throws. The spellings a.dat and A.DAT exist side by
 * side, so the tests need a file system that keeps letter case apart.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <filesystem>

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
  // The directory iterator gives no fixed order, so the names are sorted before the tests compare
  // whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  // A new folder for each test; the relative names and the listing of "." rely on it being the
  // current one.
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
  // ANUM has no dot and x.NUMX a letter too many, so *.NUM leaves both out; a* still takes ANUM.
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
  // A file made anew under umask 022 would get at most 0644, so 0664 shows that the old mode was
  // carried over. The mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0664u);  // the old file's permissions kept

  // The length is given because the content begins with a zero byte, which would end a plain
  // literal.
  WriteFileAtomic("FRESH.NUM", std::string("\0\x01", 2));
  EXPECT_EQ(ReadFile("FRESH.NUM"), std::string("\0\x01", 2));
}

TEST_F(FilesTest, FailedReplacementLeavesTheOldFileIntact) {
  WriteFile("QUILOP.CFG", "old");
  fs::create_directory("QUILOP.CFG.tmp~");  // the temporary file cannot be made
  EXPECT_EQ(FailureNumber([] { WriteFileAtomic("QUILOP.CFG", "new"); }), failure::kPathAccess);
  EXPECT_EQ(ReadFile("QUILOP.CFG"), "old");
}

TEST_F(FilesTest, AppendDurableCreatesThenAppends) {
  AppendDurable("History.LOG", "uno\r\n");
  AppendDurable("HISTORY.log", "due\r\n");  // the same file, whatever the case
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
  // The iterator's own descriptor is part of both counts and cancels out.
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
  // NOFOLDER is absent altogether, which counts as file not found and gives false.
  EXPECT_FALSE(FileExists("NOFOLDER/X"));

  // Any other failure travels on: a path through a regular file.
  EXPECT_EQ(FailureNumber([] { (void)FileExists("PLAIN/X"); }), failure::kPathNotFound);
}

TEST_F(FilesTest, FileExistsDoesNotHangOnANamedPipe) {
  // Opening a pipe for reading normally blocks until a writer comes, and none does here; a plain
  // open would stall the test.
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  EXPECT_TRUE(FileExists("pipe"));
}

}  // namespace
}  // namespace quilop
