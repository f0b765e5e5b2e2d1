// Changes made together (Table::Batch), scratch tables, and what a kill in
// the middle of a change leaves beside a table file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/storage/table_store.h"
#include "platform/storage/table_store_fixture.h"

namespace quilop {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class TableBatchTest : public TableStoreTest {};

TEST_F(TableBatchTest, ACommittedBatchPutsEveryChangeOnDiskAtOnce) {
  { Filled({{"A", "Anna"}, {"B", "Bruno"}}); }
  Table t = OpenItems();
  t.SelectIndex("Name");
  {
    Table::Batch batch(t);
    t.Insert(Item("C", "Carla"));
    t.Insert(Item("D", "Dario"));
    t.SeekEqual(std::string("Bruno"));
    t.Update(Item("B", "Beppe"));
    t.SeekEqual(std::string("Anna"));
    t.Delete();
    // The batch sees its own changes; the file does not have them yet.
    EXPECT_EQ(Forwards(t), (Names{"Beppe", "Carla", "Dario"}));
    EXPECT_EQ(PlainQuery("ITEMS.DAT", "SELECT rtrim(NAME) FROM tabella ORDER BY _seq"),
              (Names{"Anna", "Bruno"}));
    batch.Commit();
  }
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "SELECT rtrim(NAME) FROM tabella ORDER BY _seq"),
            (Names{"Beppe", "Carla", "Dario"}));
  t.Close();
  Table again = OpenItems();
  again.SelectIndex("Name");
  EXPECT_EQ(Forwards(again), (Names{"Beppe", "Carla", "Dario"}));
}

// A batch left by a failure: nothing of it reaches the file, whichever
// change came last and whether or not that one failed itself.
TEST_F(TableBatchTest, AnAbandonedBatchLeavesNothing) {
  {
    Table t = Filled({});
    t.Insert(Item("A", "Anna", 1));
    t.Insert(Item("B", "Bruno", 2));
  }
  const std::string before = ReadFile("ITEMS.DAT");
  Table t = OpenItems();
  t.CreateIndex("Price", true, "PRICE");  // unique: the way to make a change fail
  const std::string with_index = ReadFile("ITEMS.DAT");
  t.SelectIndex("Name");
  struct Case {
    const char* what;
    std::function<void()> last;  // the batch's last step
  };
  const Case cases[] = {
      {"a failure after the changes", [] { throw Failure(failure::kDiskFull); }},
      {"a change that fails", [&] { t.Insert(Item("E", "Elena", 7)); }},  // 7 is taken by then
  };
  for (const Case& c : cases) {
    EXPECT_NE(FailureOf([&] {
                Table::Batch batch(t);
                t.Insert(Item("C", "Carla", 7));
                t.MoveFirst();
                t.Update(Item("A", "Zeno", 3));
                t.SeekEqual(std::string("Bruno"));
                t.Delete();
                c.last();
                batch.Commit();
              }),
              0)
        << c.what;
    EXPECT_EQ(ReadFile("ITEMS.DAT"), with_index) << c.what;
    EXPECT_FALSE(t.HasCurrent()) << c.what;
    EXPECT_EQ(Forwards(t), (Names{"Anna", "Bruno"})) << c.what;
  }
  EXPECT_NE(before, with_index);  // the index itself was on disk at once
}

TEST_F(TableBatchTest, OneBatchAtATime) {
  Table t = Filled({});
  Table::Batch batch(t);
  EXPECT_EQ(FailureOf([&] { Table::Batch second(t); }), failure::kIllegalCall);
  t.Insert(Item("A"));
  batch.Commit();
  EXPECT_EQ(FailureOf([&] { batch.Commit(); }), failure::kIllegalCall);
  Table::Batch next(t);  // once the first is done
  t.Insert(Item("B"));
  next.Commit();
  EXPECT_EQ(t.RecordCount(), 2);
}

// Closing the table with a batch open undoes the batch; the batch, ended
// later, leaves the reopened table alone.
TEST_F(TableBatchTest, ClosingTheTableUndoesAnOpenBatch) {
  Table t = Filled({{"A", "Anna"}});
  {
    Table::Batch batch(t);
    t.Insert(Item("B", "Bruno"));
    t.Close();
    t = OpenItems();
    t.Insert(Item("C", "Carla"));
  }
  t.SelectIndex("Name");
  EXPECT_EQ(Forwards(t), (Names{"Anna", "Carla"}));
}

TEST_F(TableBatchTest, AScratchTableKeepsNothingBesideItAndGoesWhenClosed) {
  WriteFile("WORK.TMP", "left by a run that did not end");
  Layout layout = ItemLayout();
  {
    Table work("work.tmp", "tabella", layout, TableOptions{.scratch = true});
    EXPECT_EQ(work.RecordCount(), 0);
    work.CreateIndex("Code", false, "CODE");
    work.SelectIndex("Code");
    Table::Batch batch(work);
    for (const char* code : {"C", "A", "B"}) work.Insert(Item(code, code));
    // The leftover is gone (whatever the letter case of its name), and a
    // kept table would have its journal beside it now.
    EXPECT_EQ(FolderContents(), (Names{"work.tmp"}));
    batch.Commit();
    EXPECT_EQ(Forwards(work), (Names{"A", "B", "C"}));
    EXPECT_EQ(PlainQuery("work.tmp", "PRAGMA integrity_check"), (Names{"ok"}));
    {
      Table::Batch undone(work);
      work.Insert(Item("D", "D"));
    }
    EXPECT_EQ(work.RecordCount(), 3);
  }
  EXPECT_TRUE(FolderContents().empty());

  Table work("WORK.TMP", "tabella", layout, TableOptions{.scratch = true});
  work.Insert(Item("A"));
  work.Close();
  EXPECT_TRUE(FolderContents().empty());

  // A kept table, for comparison: the journal is there while a batch is.
  Table kept = Filled({});
  Table::Batch batch(kept);
  kept.Insert(Item("A"));
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT", "ITEMS.DAT-journal"}));
}

// A kill -9 in the middle of a batch, large enough that SQLite has already
// written some of it into the file: the journal left beside the file puts
// everything back at the next open, and goes at the next change.
TEST_F(TableBatchTest, AKillInTheMiddleOfABatchLeavesTheTableAsItWas) {
  { Filled({{"A", "Anna"}, {"B", "Bruno"}}); }
  const std::string before = ReadFile("ITEMS.DAT");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      Table t = OpenItems();
      Table::Batch batch(t);
      for (int i = 0; i < 40000; ++i) t.Insert(Item("K", "a name long enough to fill pages " + std::to_string(i)));
      ::kill(::getpid(), SIGKILL);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT", "ITEMS.DAT-journal"}));
  EXPECT_NE(ReadFile("ITEMS.DAT"), before);  // part of the batch is in the file

  Table t = OpenItems();
  EXPECT_EQ(t.RecordCount(), 2);
  t.SelectIndex("Name");
  EXPECT_EQ(Forwards(t), (Names{"Anna", "Bruno"}));
  t.Insert(Item("C", "Carla"));
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"}));
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "PRAGMA integrity_check"), (Names{"ok"}));
}

// A journal that holds nothing (a kill between its making and its first
// write) is harmless: the table reads as it was, and the next change
// replaces the journal and removes it.
TEST_F(TableBatchTest, AnEmptyJournalBesideATableIsHarmless) {
  { Filled({{"A", "Anna"}}); }
  WriteFile("ITEMS.DAT-journal", "");
  Table t = OpenItems();
  t.SelectIndex("Name");
  EXPECT_EQ(Forwards(t), (Names{"Anna"}));
  t.Insert(Item("B", "Bruno"));
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"}));
  EXPECT_EQ(Forwards(t), (Names{"Anna", "Bruno"}));
}

}  // namespace
}  // namespace quilop
