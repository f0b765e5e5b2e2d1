// Retry units: a device that is not ready is asked about by the platform's
// own calls, and each call, repeated, does its work once, whichever of its
// disk operations failed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/failing_sync.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/storage/slot_file.h"
#include "platform/storage/table_files.h"
#include "platform/storage/table_store.h"
#include "support/failing_vfs.h"
#include "support/fake_file_env.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;
using testing::ReadFile;

// Answers "retry" to every question, recording the numbers asked about.
struct RetryingTrap : DeviceTrap {
  std::vector<int> numbers;
  void DeviceNotReady(int number, Device) override { numbers.push_back(number); }
};

// --- The mechanism -----------------------------------------------------

TEST(RetryUnits, WithoutAnInstalledTrapTheFailureTravelsOn) {
  Retry retry;
  int runs = 0;
  EXPECT_EQ(FailureNumber([&] {
              retry.Unit([&] {
                ++runs;
                throw Failure(failure::kDeviceIo);
              });
            }),
            failure::kDeviceIo);
  EXPECT_EQ(runs, 1);
}

TEST(RetryUnits, TheInstalledTrapIsAskedAndTheUnitRunsAgain) {
  RetryingTrap trap;
  Retry retry;
  DeviceTrapScope scope(retry, trap);
  int runs = 0;
  const int got = retry.Unit([&] {
    if (++runs < 3) throw Failure(runs == 1 ? failure::kDiskNotReady : failure::kDeviceFault);
    return 7;
  });
  EXPECT_EQ(got, 7);
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDiskNotReady, failure::kDeviceFault}));

  // Any other failure is not the trap's to ask about; nor is a call that
  // may not be repeated on its own.
  EXPECT_EQ(FailureNumber([&] { retry.Unit([] { throw Failure(failure::kDiskFull); }); }),
            failure::kDiskFull);
  EXPECT_EQ(FailureNumber([&] { retry.Unit([] { throw Failure(failure::kDeviceIo); }, RetryOn::kNothing); }),
            failure::kDeviceIo);
  EXPECT_EQ(trap.numbers.size(), 2u);
}

TEST(RetryUnits, ACallInsideAUnitIsRepeatedOnlyWithTheWholeOfIt) {
  RetryingTrap trap;
  Retry retry;
  DeviceTrapScope scope(retry, trap);
  for (bool by_hand : {false, true}) {
    SCOPED_TRACE(by_hand ? "a Retry made for the trap" : "the installed trap");
    Retry own(trap, Device::kDisk);
    Retry& outer_retry = by_hand ? own : retry;
    int outer = 0;
    int inner = 0;
    auto work = [&] {
      ++outer;
      outer_retry.Unit([&] {
        if (++inner == 1) throw Failure(failure::kDeviceIo);
      });
    };
    outer_retry.Unit(work);
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 2);
    EXPECT_FALSE(outer_retry.Inside());
  }
}

TEST(RetryUnits, ScopesPutBackTheTrapBeforeThem) {
  RetryingTrap first;
  RetryingTrap second;
  Retry retry;
  EXPECT_EQ(retry.Installed(), nullptr);
  {
    DeviceTrapScope a(retry, first);
    {
      DeviceTrapScope b(retry, second);
      EXPECT_EQ(retry.Installed(), &second);
    }
    EXPECT_EQ(retry.Installed(), &first);
  }
  EXPECT_EQ(retry.Installed(), nullptr);
}

// --- The table store -----------------------------------------------------

const Layout kLayout = {{"CODICE", ColumnType::kText, 3}, {"PREZZO", ColumnType::kInt32, 0}};
constexpr char kFile[] = "T.DAT";

Row R(const char* code, std::int64_t price) { return Row{std::string(code), price}; }

class TableRetryTest : public ::testing::Test {
 protected:
  // A fresh file with the index and these rows.
  void Fill(const std::vector<Row>& rows) {
    // Fill runs again for every failing operation tried, so what the previous round left in the
    // file has to go first.
    DeleteTableFile(kFile);
    Table t(kFile, "tabella", kLayout);
    t.CreateIndex("Codice", false, "CODICE");
    for (const Row& row : rows) t.Insert(row);
  }
  // The position of the table and every row in the code order, read with
  // the disk healthy.
  static std::string Describe(std::unique_ptr<Table>& table) {
    // The first part comes from the caller's table, the second from another Table opened on the
    // same file, so the comparison covers the position in memory as well as the stored rows. After
    // the "insert" case the second part reads " | A10=1 B20=2 B25=4 C30=3"; a change made twice
    // would show up as an extra row.
    std::string out;
    if (table) {
      out += table->Bof() ? "bof " : "";
      out += table->Eof() ? "eof " : "";
      if (table->HasCurrent()) out += "at " + TextOf(table->Retrieve()[0]);
    }
    Table all(kFile, "tabella", kLayout);
    all.SelectIndex("Codice");
    out += " |";
    for (; !all.Eof(); all.MoveNext()) {
      const Row row = all.Retrieve();
      out += " " + TextOf(row[0]) + "=" + std::to_string(IntOf(row[1]));
    }
    return out;
  }

  testing::TempFolder folder;
  testing::FailingVfs disk;
  RetryingTrap trap;
  Retry retry;
};

// Each operation, with a failure at any one of its disk operations and R
// answered, ends as it does on a healthy disk: the change made once, the
// position where it belongs.
TEST_F(TableRetryTest, EveryCallFailingAtAnyOfItsDiskOperationsEndsAsOnAHealthyDisk) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::function<void(std::unique_ptr<Table>&)> before;  // not counted
    std::function<void(std::unique_ptr<Table>&)> call;
  };
  auto open = [this](std::unique_ptr<Table>& t) {
    t = std::make_unique<Table>(retry, kFile, "tabella", kLayout);
    t->SelectIndex("Codice");
  };
  const std::vector<Row> three = {R("A10", 1), R("B20", 2), R("C30", 3)};
  const Case cases[] = {
      {"open", three, [](auto&) {}, open},
      {"make a new file", {}, [](auto&) { DeleteTableFile(kFile); },
       [this](auto& t) {
         t = std::make_unique<Table>(retry, kFile, "tabella", kLayout);
         t->CreateIndex("Codice", false, "CODICE");
         t->Insert(R("A10", 1));
       }},
      {"insert", three, open, [](auto& t) { t->Insert(R("B25", 4)); }},
      {"update", three, open, [](auto& t) { t->MoveNext(); t->Update(R("Z90", 5)); }},
      {"delete in the middle", three, [&](auto& t) { open(t); t->MoveNext(); },
       [](auto& t) { t->Delete(); }},
      {"delete the last", three, [&](auto& t) { open(t); t->MoveLast(); }, [](auto& t) { t->Delete(); }},
      {"delete the only one", {R("A10", 1)}, open, [](auto& t) { t->Delete(); }},
      {"next", three, open, [](auto& t) { t->MoveNext(); }},
      {"previous past the first", three, open, [](auto& t) { t->MovePrevious(); }},
      {"seek", three, open, [](auto& t) { t->SeekGreaterOrEqual(std::string("B")); }},
      {"seek past the end", three, open, [](auto& t) { t->SeekEqual(std::string("ZZZ")); }},
      {"new index", three, open, [](auto& t) { t->CreateIndex("Prezzo", false, "PREZZO"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On a healthy disk, counting its disk operations.
    std::string healthy;
    int operations = 0;
    {
      Fill(c.rows);
      std::unique_ptr<Table> t;
      c.before(t);
      disk.Reset();
      c.call(t);
      operations = disk.operations;
      healthy = Describe(t);
    }
    ASSERT_GT(operations, 0);
    DeviceTrapScope scope(retry, trap);
    for (int k = 1; k <= operations; ++k) {
      SCOPED_TRACE("disk operation " + std::to_string(k) + " of " + std::to_string(operations));
      Fill(c.rows);
      std::unique_ptr<Table> t;
      c.before(t);
      disk.Reset();
      trap.numbers.clear();
      disk.fail_at = {k};
      c.call(t);
      disk.fail_at.clear();
      EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceIo});
      EXPECT_EQ(Describe(t), healthy);
    }
  }
}

TEST_F(TableRetryTest, WithoutATrapTheFailureIsTheDevicesNumber) {
  Fill({R("A10", 1)});
  Table t(kFile, "tabella", kLayout);
  t.SelectIndex("Codice");
  disk.Reset();
  // Eight operations in a row fail, not one, so that work done after the first error can meet the
  // failing disk too. The caller must still get the device's number, and the count of 1 below
  // shows that B20 was not kept.
  disk.fail_at = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(FailureNumber([&] { t.Insert(R("B20", 2)); }), failure::kDeviceIo);
  disk.fail_at.clear();
  EXPECT_EQ(t.RecordCount(), 1);
}

// --- Files and slot files ---------------------------------------------------

class FileRetryTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  RetryingTrap trap;
  Retry retry;
  DeviceTrapScope scope{retry, trap};
};

TEST_F(FileRetryTest, AnAppendRepeatedAfterAFailedFlushIsInTheFileOnce) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    std::filesystem::remove("History.LOG");
    if (existed) testing::WriteFile("History.LOG", "prima\r\n");
    trap.numbers.clear();
    testing::failing_sync::FailNext(1);
    AppendDurable(retry, "History.LOG", "Mario ha avuto accesso al sistema\r\n");
    EXPECT_EQ(testing::failing_sync::Failed(), 1);
    EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceIo});
    EXPECT_EQ(ReadFile("History.LOG"),
              std::string(existed ? "prima\r\n" : "") + "Mario ha avuto accesso al sistema\r\n");
  }
}

TEST_F(FileRetryTest, AReplacementRepeatedAfterAFailedFlushIsWholeWithNoTemporaryFileLeft) {
  testing::WriteFile("QUILOP.CFG", "vecchio");
  testing::failing_sync::FailNext(1, ETIMEDOUT);
  retry.Unit([] { WriteFileAtomic("QUILOP.CFG", "nuovo"); });
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceTimeout});
  EXPECT_EQ(ReadFile("QUILOP.CFG"), "nuovo");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

// A new file's name lasts through a power cut only once its folder is
// flushed: a failed flush is a device failure of the unit that made the
// file, and the try repeated after it, which finds the file there already,
// flushes the folder all the same (one flush more than on a healthy disk).
TEST_F(FileRetryTest, ANewFileWhoseFolderFlushFailedHasItsFolderFlushedByTheRepeatedTry) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* content;  // what the new file holds; nullptr: a table's pages
  };
  const Case cases[] = {
      {"a log appended", [&](const std::string& name) { AppendDurable(retry, name, "riga\r\n"); }, "riga\r\n"},
      {"a table opened", [&](const std::string& name) { Table t(retry, name, "tabella", kLayout); }, nullptr},
      {"a slot file opened", [&](const std::string& name) {
         SlotFile file(retry, name, 45, SlotFile::Mode::kReadWrite, FileEnv::Real());
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trap.numbers.clear();
    testing::failing_sync::ResetCounts();
    c.make("HEALTHY.DAT");
    ASSERT_TRUE(trap.numbers.empty());
    const int healthy = testing::failing_sync::FolderFlushes();
    ASSERT_GE(healthy, 1);

    testing::failing_sync::ResetCounts();
    testing::failing_sync::FailNextFolders(1);
    c.make("FAILING.DAT");
    EXPECT_EQ(testing::failing_sync::Failed(), 1);
    EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceIo});
    EXPECT_EQ(testing::failing_sync::FolderFlushes(), healthy + 1);
    if (c.content != nullptr) {
      EXPECT_EQ(ReadFile("FAILING.DAT"), c.content);
    }
    std::filesystem::remove("HEALTHY.DAT");
    std::filesystem::remove("FAILING.DAT");
  }
  // An opening of a file that is there and holds something flushes no folder.
  testing::WriteFile("DAY.DAT", std::string(45, 'a'));
  testing::failing_sync::ResetCounts();
  SlotFile file(retry, "DAY.DAT", 45, SlotFile::Mode::kReadWrite, FileEnv::Real());
  EXPECT_EQ(testing::failing_sync::FolderFlushes(), 0);
}

// A table put in the place of another ("Elimina tutti gli utenti") whose
// flush failed after the rename: the new table is in its place and the file
// it came from gone, so the repeated try makes only the flushes again,
// instead of failing on the file it no longer finds.
TEST_F(FileRetryTest, ATableReplacedWhoseFlushFailedAfterTheRenameIsFlushedAgain) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "the folder's flush" : "the renamed file's flush");
    DeleteTableFile(kFile);
    {
      Table old_table(kFile, "tabella", kLayout);
      old_table.Insert(R("OLD", 1));
      Table new_table("T.DAT.new~", "tabella", kLayout);
      new_table.Insert(R("NEW", 2));
    }
    trap.numbers.clear();
    testing::failing_sync::ResetCounts();
    if (folder)
      testing::failing_sync::FailNextFolders(1);
    else
      testing::failing_sync::FailNext(1);
    ReplaceTableFile(retry, "T.DAT.new~", kFile);
    EXPECT_EQ(testing::failing_sync::Failed(), 1);
    EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceIo});
    EXPECT_EQ(folder ? testing::failing_sync::FolderFlushes() : testing::failing_sync::FileFlushes(), 2);
    EXPECT_FALSE(FileNameExists("T.DAT.new~"));
    Table t(kFile, "tabella", kLayout);
    ASSERT_EQ(t.RecordCount(), 1);
    t.CreateIndex("Codice", false, "CODICE");
    t.SelectIndex("Codice");
    EXPECT_EQ(TextOf(t.Retrieve()[0]), "NEW");
  }
}

TEST_F(FileRetryTest, ASlotIsWrittenAgainWithItsSyncAndScannedSlotsAreSeenOnce) {
  testing::FakeFileEnv env;
  SlotFile file(retry, "010324.DAT", 45, SlotFile::Mode::kReadWrite, env);
  env.fail_syncs_with = EIO;
  env.failing_syncs = 1;
  file.Write(1, std::string(45, 'a'));
  env.fail_writes_with = EIO;
  env.failing_writes = 1;
  file.Write(2, std::string(45, 'b'));
  // The write whose sync failed is made again before its sync.
  EXPECT_EQ(env.log, (std::vector<std::string>{"write 0 45", "write 0 45", "sync", "write 45 45", "sync"}));
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDeviceIo, failure::kDeviceIo}));

  env.fail_reads_with = EIO;
  env.failing_reads = 1;
  std::vector<std::int64_t> seen;
  file.Scan(1, 2, [&](std::int64_t n, std::string_view) { seen.push_back(n); });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  env.fail_reads_with = EIO;
  env.failing_reads = 1;
  EXPECT_EQ(file.Read(2), std::string(45, 'b'));
  EXPECT_EQ(trap.numbers.size(), 4u);
}

}  // namespace
}  // namespace quilop
