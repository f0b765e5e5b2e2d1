// A table opened for reading only (the office page reads the users while
// the desk runs): it reads what a writer stored, and neither creates,
// converts nor changes a byte of the file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/storage/table_store.h"
#include "platform/storage/table_store_fixture.h"

namespace quilop {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr TableOptions kReadOnly{.read_only = true};

class TableReadOnlyTest : public TableStoreTest {};

TEST_F(TableReadOnlyTest, AMissingFileIsNotFoundAndNotCreated) {
  EXPECT_EQ(FailureOf([] { Table t("ITEMS.DAT", "tabella", ItemLayout(), kReadOnly); }), failure::kFileNotFound);
  EXPECT_FALSE(FileNameExists("ITEMS.DAT"));
  // An empty file is no table either, and stays empty.
  WriteFile("ITEMS.DAT", "");
  EXPECT_EQ(FailureOf([] { Table t("ITEMS.DAT", "tabella", ItemLayout(), kReadOnly); }), failure::kTableNotFound);
  EXPECT_EQ(ReadFile("ITEMS.DAT"), "");
}

TEST_F(TableReadOnlyTest, ReadsWhatAWriterStoredAndChangesNoByte) {
  {
    Table t = Filled({{"A01", "Pasta"}, {"B02", "Vino"}});
  }
  const std::string before = ReadFile("ITEMS.DAT");
  struct stat st_before {};
  ASSERT_EQ(::stat("ITEMS.DAT", &st_before), 0);
  {
    Table t("items.dat", "TABELLA", ItemLayout(), kReadOnly);
    t.SelectIndex("Name");
    t.SeekEqual(std::string("Vino"));
    ASSERT_TRUE(t.HasCurrent());
    EXPECT_EQ(Trimmed(t.Retrieve()[0]), "B02");
    EXPECT_EQ(t.RecordCount(), 2);
    // Every change is refused, and so is a new index.
    EXPECT_NE(FailureOf([&] { t.Insert(Item("C03")); }), 0);
    EXPECT_NE(FailureOf([&] { t.Delete(); }), 0);
    EXPECT_NE(FailureOf([&] { t.CreateIndex("Price", false, "PRICE"); }), 0);
    EXPECT_EQ(t.RecordCount(), 2);
  }
  struct stat st_after {};
  ASSERT_EQ(::stat("ITEMS.DAT", &st_after), 0);
  EXPECT_EQ(ReadFile("ITEMS.DAT"), before);
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  EXPECT_FALSE(FileNameExists("ITEMS.DAT-journal"));
}

TEST_F(TableReadOnlyTest, SeesARowAWriterAddsWhileItIsOpenElsewhere) {
  Table writer = Filled({{"A01", "Pasta"}});
  {
    Table reader("ITEMS.DAT", "tabella", ItemLayout(), kReadOnly);
    EXPECT_EQ(reader.RecordCount(), 1);
  }
  writer.Insert(Item("B02", "Vino"));
  Table reader("ITEMS.DAT", "tabella", ItemLayout(), kReadOnly);
  EXPECT_EQ(reader.RecordCount(), 2);
}

TEST_F(TableReadOnlyTest, AnotherTableOrLayoutIsRefusedAsForAWriter) {
  { Table t = Filled({{"A01", "Pasta"}}); }
  EXPECT_EQ(FailureOf([] { Table t("ITEMS.DAT", "other", ItemLayout(), kReadOnly); }), failure::kTableNotFound);
  Layout shorter = ItemLayout();
  shorter.pop_back();
  EXPECT_EQ(FailureOf([&] { Table t("ITEMS.DAT", "tabella", shorter, kReadOnly); }), failure::kBadColumn);
}

}  // namespace
}  // namespace quilop
