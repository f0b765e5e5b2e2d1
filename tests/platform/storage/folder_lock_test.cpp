/*
 * Checks that a folder has one FolderLock at a time, and that the hold follows a move and ends
 * with its holder, even a killed one. TryTake answers a folder already held with an empty
 * optional, but fails on a name that is missing or not a folder. The relative names work because
 * the fixture's folder is the current one.
 */
#include "platform/storage/folder_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;
using testing::FailureNumber;

class FolderLockTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(FolderLockTest, OneHolderAtATimeAndNothingLeftInTheFolder) {
  std::optional<FolderLock> first = FolderLock::TryTake();
  ASSERT_TRUE(first);
  // The same folder by another name is the same lock.
  EXPECT_FALSE(FolderLock::TryTake());
  EXPECT_FALSE(FolderLock::TryTake(folder.path().string()));
  EXPECT_FALSE(FolderLock::TryTake("./"));
  fs::create_directory("other");
  EXPECT_TRUE(FolderLock::TryTake("other"));  // another folder is free

  FolderLock moved = std::move(*first);
  // Destroys the moved-from object, which must not free the folder that moved now holds.
  first.reset();
  EXPECT_FALSE(FolderLock::TryTake());  // the lock went with the move
  { FolderLock gone = std::move(moved); }
  EXPECT_TRUE(FolderLock::TryTake());
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator("."), fs::directory_iterator()),
            std::vector<fs::path>{"./other"});
}

TEST_F(FolderLockTest, AKilledHolderLeavesNoLockBehind) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::optional<FolderLock> lock = FolderLock::TryTake();
    char byte = lock ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    // Keeps the child from returning into the test framework or destroying its lock, so the kill
    // is what ends the hold.
    for (;;) ::pause();
  }
  char byte = 0;
  // Blocks until the child has tried, so the parent cannot take the lock first.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_FALSE(FolderLock::TryTake());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(FolderLock::TryTake());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FolderLockTest, AFolderThatIsNotThereFails) {
  EXPECT_EQ(FailureNumber([] { (void)FolderLock::TryTake("missing"); }), failure::kFileNotFound);
  testing::WriteFile("plain", "");
  EXPECT_EQ(FailureNumber([] { (void)FolderLock::TryTake("plain"); }), failure::kPathNotFound);
}

}  // namespace
}  // namespace quilop
