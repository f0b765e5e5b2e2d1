#include "platform/storage/table_files.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/storage/files.h"
#include "platform/storage/table_store.h"
#include "support/test_support.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;

const Layout kLayout = {{"N", ColumnType::kInt32, 0}, {"T", ColumnType::kText, 200}};

// A table of rows numbered from first on, inserted in one transaction (one
// insert of the store at a time would flush each).
void MakeTable(const std::string& file, std::int64_t first, int rows) {
  {
    Table t(file, "t", kLayout);
    t.CreateIndex("n", false, "N");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql = "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < " +
                          std::to_string(rows) + ") INSERT INTO \"t\"(\"N\", \"T\") SELECT i + " +
                          std::to_string(first) + ", printf('%-200s', 'x') FROM c";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The numbers in the table, in the order of insertion.
std::vector<std::int64_t> Numbers(const std::string& file) {
  Table t(file, "t", kLayout);
  t.SelectIndex("n");
  std::vector<std::int64_t> out;
  for (; !t.Eof(); t.MoveNext()) out.push_back(IntOf(t.Retrieve()[0]));
  return out;
}

std::vector<std::int64_t> Count(std::int64_t first, int rows) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < rows; ++i) out.push_back(first + i);
  return out;
}

// USERS.DAT as a desk killed in the middle of a change leaves it: pages of
// the change already in the file, the old ones in its hot journal. Made by
// copying a table and its journal while a transaction that spilled to the
// file is still open.
void LeaveHotJournal(int rows) {
  MakeTable("WORK.DAT", 1, rows);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("WORK.DAT", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA cache_size = 2; PRAGMA ignore_check_constraints = ON; BEGIN;"
                         "UPDATE \"t\" SET \"N\" = \"N\" + 1000000",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_TRUE(fs::exists("WORK.DAT-journal"));
  fs::copy_file("WORK.DAT", "USERS.DAT");
  fs::copy_file("WORK.DAT-journal", "USERS.DAT-journal");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  DeleteTableFile("WORK.DAT");
}

class TableFilesTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(TableFilesTest, ANewTableNeverMeetsTheJournalTheOldOneLeft) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    DeleteTableFile("USERS.DAT");
    DeleteTableFile("USERS.DAT.bak");
    LeaveHotJournal(400);
    MakeTable("USERS.DAT.new~", 7, 3);
    ReplaceTableFile(testing::NoRetry(), "USERS.DAT.new~", "users.dat", keep ? "USERS.DAT.bak" : "");
    EXPECT_FALSE(fs::exists("USERS.DAT-journal"));
    EXPECT_FALSE(fs::exists("USERS.DAT.new~"));
    EXPECT_EQ(Numbers("USERS.DAT"), Count(7, 3));
    // The old table is kept as it was before the change that was cut off.
    if (keep) {
      EXPECT_EQ(Numbers("USERS.DAT.bak"), Count(1, 400));
    }
  }
}

TEST_F(TableFilesTest, AJournalBesideAnOlderKeptTableGoesWithIt) {
  MakeTable("USERS.DAT", 1, 2);
  testing::WriteFile("USERS.DAT.bak", "an older backup");
  testing::WriteFile("USERS.DAT.bak-journal", "its journal");
  MakeTable("NEW.DAT", 5, 1);
  ReplaceTableFile(testing::NoRetry(), "NEW.DAT", "USERS.DAT", "USERS.DAT.bak");
  EXPECT_FALSE(fs::exists("USERS.DAT.bak-journal"));
  EXPECT_EQ(Numbers("USERS.DAT.bak"), Count(1, 2));
  EXPECT_EQ(Numbers("USERS.DAT"), Count(5, 1));
}

}  // namespace
}  // namespace quilop
