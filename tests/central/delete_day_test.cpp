// Deleting a day at a till of a festival deletes that till's lines of that
// day file on the server too, once; a day made again afterwards is a new
// day file and can never be taken for the old one.
#include <gtest/gtest.h>

#include "central_fixture.h"
#include "platform/storage/files.h"
#include "records/central/ship_files.h"
#include "records/day_files.h"
#include "till_cells.h"

namespace quilop {
namespace {

using testing::ProductLine;

class DeletingADay : public testing::CentralTest {
 protected:
  // What the reports' "delete a day" does once it is confirmed.
  void DeleteDay(const std::string& day) {
    std::lock_guard lock(watch_.files());
    central::NoteDayDeleted(day, true);
    RemoveFile(DaySalesFileName(day));
    RemoveFileIfExists(ReceiptCounterFileName(day));
  }
};

TEST_F(DeletingADay, GoesToTheServerOnceAndTheDayMadeAgainIsANewFile) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2), ProductLine("PAN", "Panino", 4500, 1)}});
  SellClosed("060324", {{ProductLine("BIR", "Birra", 3000, 1)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  ASSERT_EQ(ServerCount(), 3);
  const std::string old_id = *central::ReadIdentity("050324");

  DeleteDay("050324");
  EXPECT_FALSE(FileNameExists(central::IdentityFileName("050324")));
  EXPECT_FALSE(FileNameExists(central::ShippedFileName("050324")));
  ASSERT_EQ(central::ReadDeletedDays().size(), 1u);
  ShipAll(s);
  EXPECT_EQ(ServerCount("day = '050324'"), 0);
  EXPECT_EQ(ServerCount("day = '060324'"), 1);  // the other day stays
  EXPECT_TRUE(central::ReadDeletedDays().empty());
  EXPECT_EQ(admin_.Exec("SELECT lines_deleted FROM quilop.deleted_day_files").Int(0, 0), 2);

  // The note sent again (a crash before it was crossed off) does nothing more.
  central::WriteDeletedDays({{"050324", old_id}});
  SellClosed("050324", {{ProductLine("ACQ", "Acqua", 1000, 1)}});
  ShipAll(s);
  const std::string new_id = *central::ReadIdentity("050324");
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(ServerCount("day = '050324'"), 1);
  EXPECT_EQ(ServerCount("day_file = '" + new_id + "'"), 1);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.deleted_day_files").Int(0, 0), 1);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 0);
}

TEST_F(DeletingADay, TheOldDayFilePutBackIsAConflictNotARevival) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  const std::string day_bytes = testing::ReadFile("050324.DAT");
  const std::string counter = testing::ReadFile("050324.NUM");
  const std::string identity = testing::ReadFile("050324.CEN");
  DeleteDay("050324");
  ShipAll(s);
  ASSERT_EQ(ServerCount(), 0);
  // A backup of the folder copied back.
  testing::WriteFile("050324.DAT", day_bytes);
  testing::WriteFile("050324.NUM", counter);
  testing::WriteFile("050324.CEN", identity);
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 0);
  pq::Result c = admin_.Exec("SELECT slot, length(stored_line) FROM quilop.conflicts");
  ASSERT_EQ(c.Rows(), 1);
  EXPECT_EQ(c.Int(0, 1), 0);  // nothing stored: the day file was deleted
  EXPECT_EQ(s.status().conflicts, 1);
  // And the till's cashier sees it on the sales screen, from the desk's own
  // shipper figures.
  EXPECT_EQ(testing::SalesScreenStatusCells(watch_, "03-05-2024"), "         Conflitti 1");
}

TEST_F(DeletingADay, ADeletionCutShortBeforeTheFilesWentDeletesNothingCentrally) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  // The note was written, then the power went: the day is all there.
  central::WriteDeletedDays({{"050324", *central::ReadIdentity("050324")}});
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 1);
  EXPECT_TRUE(central::ReadDeletedDays().empty());
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.deleted_day_files").Int(0, 0), 0);
}

}  // namespace
}  // namespace quilop
