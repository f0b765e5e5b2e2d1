/*
 * Checks a file of fixed-size slots numbered from 1, where slot n starts at byte (n - 1) * size.
 * The tests write and read real files in the fixture's folder, while the fake environment logs
 * writes and syncs and can make writes fail. Between them they cover how a length becomes a slot
 * count, the order of write and sync, a partial last slot, scans longer than a chunk, and the
 * calls that are refused.
 */
#include "platform/storage/slot_file.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/fake_file_env.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;
using testing::ReadFile;
using testing::WriteFile;

class SlotFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  // Handed to the SlotFile objects made in the test bodies, and destroyed after them.
  testing::FakeFileEnv env;
};

std::string Slot(char fill) { return std::string(45, fill); }

TEST(SlotCount, RoundsTheLengthToTheNearestSlotHalvesToEven) {
  struct Case {
    std::uint64_t length;
    std::size_t slot_size;
    std::int64_t count;
  };
  // 45 is odd, so no length falls on an exact half: 112 / 45 = 2.49 gives 2 and 113 / 45 = 2.51
  // gives 3. The last length is past 32 bits, so narrowing it would show.
  const Case cases[] = {
      {0, 45, 0},   {22, 45, 0},  {23, 45, 1},  {45, 45, 1}, {90, 45, 2},
      {100, 45, 2}, {112, 45, 2}, {113, 45, 3}, {135, 45, 3},
      // An even slot size has exact halves: to the even neighbour.
      {5, 10, 0},   {15, 10, 2},  {25, 10, 2},  {4500000000ULL, 45, 100000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SlotCountOf(c.length, c.slot_size), c.count) << c.length << " / " << c.slot_size;
}

TEST_F(SlotFileTest, WritesSlotsAtTheirPlaceEachSyncedBeforeItReturns) {
  SlotFile file("010324.DAT", 45, SlotFile::Mode::kReadWrite, env);
  EXPECT_EQ(file.SlotCount(), 0);
  EXPECT_TRUE(std::filesystem::exists("010324.DAT"));
  file.Write(1, Slot('a'));
  file.Write(2, Slot('b'));
  file.Write(1, Slot('c'));  // rewriting a slot in place
  EXPECT_EQ(file.SlotCount(), 2);
  // Logged as offset and length: slot 2 starts at (2 - 1) * 45 = 45. One sync at the end for
  // several writes would fail here.
  EXPECT_EQ(env.log, (std::vector<std::string>{"write 0 45", "sync", "write 45 45", "sync",
                                               "write 0 45", "sync"}));
  EXPECT_EQ(file.Read(1), Slot('c'));
  EXPECT_EQ(file.Read(2), Slot('b'));
  EXPECT_EQ(ReadFile("010324.DAT"), Slot('c') + Slot('b'));
}

TEST_F(SlotFileTest, APartialLastSlotReadsAsItsBytesAndZeros) {
  WriteFile("010324.DAT", Slot('a') + Slot('b') + std::string(30, 'c'));  // 120 bytes
  SlotFile file("010324.dat", 45, SlotFile::Mode::kReadOnly, env);  // any letter case
  // 120 / 45 = 2.67 rounds to 3, so the 30-byte tail counts as a slot and is filled up with 15
  // zeros.
  ASSERT_EQ(file.SlotCount(), 3);
  EXPECT_EQ(file.Read(3), std::string(30, 'c') + std::string(15, '\0'));
  std::vector<std::string> seen;
  file.Scan(1, 3, [&](std::int64_t n, std::string_view bytes) {
    seen.push_back(std::to_string(n) + ":" + std::string(bytes));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1:" + Slot('a'), "2:" + Slot('b'),
                                            "3:" + std::string(30, 'c') + std::string(15, '\0')}));
}

TEST_F(SlotFileTest, ScanReadsEverySlotAcrossItsChunks) {
  // More slots than one chunk of the scan holds.
  const std::int64_t slots = (1 << 20) / 45 * 2 + 7;
  {
    std::string bytes;
    // Neighbouring slots get different letters, so bytes taken one slot off are noticed.
    for (std::int64_t n = 1; n <= slots; ++n) bytes += std::string(45, static_cast<char>('A' + n % 26));
    WriteFile("BIG.DAT", bytes);
  }
  SlotFile file("BIG.DAT", 45, SlotFile::Mode::kReadOnly, env);
  ASSERT_EQ(file.SlotCount(), slots);
  std::int64_t next = 1;
  bool all_right = true;
  file.Scan(1, slots, [&](std::int64_t n, std::string_view bytes) {
    all_right = all_right && n == next && bytes == std::string(45, static_cast<char>('A' + n % 26));
    ++next;
  });
  EXPECT_TRUE(all_right);
  // Catches a scan that stops early or never calls back, which all_right alone would let pass.
  EXPECT_EQ(next, slots + 1);

  // By chunks, from slot 2: whole slots each time, following on.
  std::string joined;
  std::int64_t chunk_first = 2;
  std::size_t chunks = 0;
  file.ScanChunks(2, slots, [&](std::int64_t first, std::string_view bytes) {
    all_right = all_right && first == chunk_first && bytes.size() % 45 == 0;
    chunk_first += static_cast<std::int64_t>(bytes.size() / 45);
    joined += bytes;
    ++chunks;
  });
  EXPECT_TRUE(all_right);
  // At 1 MiB a chunk holds 1048576 / 45 = 23301 whole slots, so the 46608 slots from 2 on make two
  // full chunks and one of 6.
  EXPECT_EQ(chunks, 3u);
  EXPECT_EQ(joined, ReadFile("BIG.DAT").substr(45));
}

TEST_F(SlotFileTest, AFailingWriteIsItsFailureAndNothingIsSynced) {
  struct Case {
    int err;
    int number;
  };
  for (const Case& c : {Case{EIO, failure::kDeviceIo}, Case{ENOSPC, failure::kDiskFull}}) {
    SlotFile file("010324.DAT", 45, SlotFile::Mode::kReadWrite, env);
    env.fail_writes_with = c.err;
    EXPECT_EQ(FailureNumber([&] { file.Write(1, Slot('x')); }), c.number);
    env.fail_writes_with = 0;
  }
  // Both cases share env, so this covers the two failed writes together, and opening the file must
  // not sync either.
  EXPECT_EQ(env.syncs, 0);
}

TEST_F(SlotFileTest, MisuseAndOtherFilesAreRefused) {
  SlotFile file("010324.DAT", 45, SlotFile::Mode::kReadWrite, env);
  EXPECT_EQ(FailureNumber([&] { file.Write(0, Slot('x')); }), failure::kIllegalCall);
  EXPECT_EQ(FailureNumber([&] { file.Write(1, "short"); }), failure::kIllegalCall);
  // Read-only does not create a missing file, whereas read-write does.
  EXPECT_EQ(FailureNumber([&] { (void)SlotFile("NONE.DAT", 45, SlotFile::Mode::kReadOnly, env); }),
            failure::kFileNotFound);
  // A named pipe in a day file's place must not hang the desk.
  ASSERT_EQ(::mkfifo("PIPE.DAT", 0600), 0);
  EXPECT_EQ(FailureNumber([&] { (void)SlotFile("PIPE.DAT", 45, SlotFile::Mode::kReadWrite, env); }),
            failure::kBadFileMode);
  file.Close();
  EXPECT_EQ(FailureNumber([&] { (void)file.SlotCount(); }), failure::kBadFileNumber);
}

}  // namespace
}  // namespace quilop
