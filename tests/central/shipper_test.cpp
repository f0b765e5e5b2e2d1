#include <gtest/gtest.h>
#include <sys/stat.h>

#include "central_fixture.h"
#include "records/central/ship_files.h"
#include "records/central/ship_status.h"
#include "platform/storage/files.h"
#include "records/day_files.h"
#include "till_cells.h"

namespace quilop {
namespace {

using testing::CentralTest;
using testing::ProductLine;

class Shipping : public CentralTest {};

TEST_F(Shipping, ClosedLinesReachTheServerOnceWithTheirBytes) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2), ProductLine("PAN", "Panino", 4500, 1)},
                        {ProductLine("BIR", "Birra", 3000, 1)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  EXPECT_EQ(s.status().state, "ok") << s.status().reason;
  EXPECT_EQ(ServerCount(), 3);
  pq::Result r = admin_.Exec(
      "SELECT slot, line, receipt_no, amount, quantity, till, day FROM quilop.sale_lines ORDER BY slot");
  SlotFile file = OpenDaySalesFile(testing::NoRetry(), "050324", SlotFile::Mode::kReadOnly, FileEnv::Real());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.Int(i, 0), i + 1);
    EXPECT_EQ(r.Bytes(i, 1), file.Read(i + 1));
    EXPECT_EQ(r.Text(i, 5), "bar");
    EXPECT_EQ(r.Text(i, 6), "050324");
  }
  EXPECT_EQ(r.Int(0, 3), 6000);
  EXPECT_EQ(r.Int(0, 4), 2);  // quantity
  EXPECT_EQ(r.Int(1, 2), 1);  // receipt 1
  EXPECT_EQ(r.Int(2, 2), 2);  // receipt 2
  const std::string id = *central::ReadIdentity("050324");
  EXPECT_EQ(central::ReadShipped("050324", id), 3);
  EXPECT_EQ(s.status().conflicts, 0);
  EXPECT_EQ(central::ReadShipStatus()->waiting, 0);
  EXPECT_EQ(central::ReadShipStatus()->state, "ok");
}

TEST_F(Shipping, ResendsChangeNothing) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2), ProductLine("PAN", "Panino", 4500, 1)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  const std::string id = *central::ReadIdentity("050324");
  // The record says nothing was sent (a crash after COMMIT): all again.
  central::WriteShipped("050324", id, 0);
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 2);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 0);
  EXPECT_EQ(central::ReadShipped("050324", id), 2);
}

TEST_F(Shipping, ALostRecordIsRebuiltFromTheServer) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2), ProductLine("PAN", "Panino", 4500, 1)}});
  {
    central::Shipper s(TillOptions(), watch_, {});
    ShipAll(s);
  }
  RemoveFile(central::ShippedFileName("050324"));
  SellClosed("050324", {{ProductLine("ACQ", "Acqua", 1000, 1)}});
  std::int64_t sent = 0;
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  sent = s.lines_sent();
  EXPECT_EQ(sent, 1);  // only the new line: the server said where it stood
  EXPECT_EQ(ServerCount(), 3);
}

TEST_F(Shipping, ADifferentLineUnderAStoredKeyIsAConflictNeverADrop) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2)}});
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  const std::string stored = OpenDaySalesFile(testing::NoRetry(), "050324", SlotFile::Mode::kReadOnly, FileEnv::Real()).Read(1);
  // An old copy of the day file put back and sold on: slot 1 holds another line.
  {
    SlotFile f = OpenDaySalesFile(testing::NoRetry(), "050324", SlotFile::Mode::kReadWrite, FileEnv::Real());
    f.Write(1, EncodeSaleLine(ProductLine("PAN", "Panino", 4500, 1)));
  }
  central::WriteShipped("050324", *central::ReadIdentity("050324"), 0);
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 1);
  EXPECT_EQ(admin_.Exec("SELECT line FROM quilop.sale_lines").Bytes(0, 0), stored);
  pq::Result c = admin_.Exec("SELECT till, slot, stored_line, sent_line FROM quilop.conflicts");
  ASSERT_EQ(c.Rows(), 1);
  EXPECT_EQ(c.Text(0, 0), "bar");
  EXPECT_EQ(c.Int(0, 1), 1);
  EXPECT_EQ(c.Bytes(0, 2), stored);
  EXPECT_EQ(DecodeSaleLine(c.Bytes(0, 3)).product.codice.View(), "PAN");
  EXPECT_EQ(s.status().conflicts, 1);
  EXPECT_EQ(central::ReadShipStatus()->conflicts, 1);
  EXPECT_EQ(testing::SalesScreenStatusCells(watch_, "03-05-2024"), "         Conflitti 1");
  // Sent again, the same conflict is not counted twice.
  central::WriteShipped("050324", *central::ReadIdentity("050324"), 0);
  ShipAll(s);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 1);
}

TEST_F(Shipping, OnlyFinalLinesGoTheOpenReceiptStays) {
  testing::ThrowingTrap trap;
  SaleDay day("050324", trap, FileEnv::Real());
  watch_.Opening("050324");
  day.Store(ProductLine("BIR", "Birra", 3000, 2));
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 0);  // the day is opening: nothing is final yet
  watch_.Final("050324", day.first_line() - 1);
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 0);  // receipt 1 is still open
  EXPECT_EQ(watch_.Snapshot().waiting, 0);
  day.Store(ProductLine("PAN", "Panino", 4500, 1));
  day.WriteCounter();
  day.StartNextReceipt();
  watch_.Final("050324", day.first_line() - 1);
  EXPECT_EQ(watch_.Snapshot().waiting, 2);  // said at once, before any round
  day.Store(ProductLine("ACQ", "Acqua", 1000, 1));  // receipt 2, open
  day.DeleteLine(day.first_line(), "OP1");         // F7 leaves a cancelled slot
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 2);
  EXPECT_EQ(watch_.Snapshot().waiting, 0);
  // F10 on receipt 2 makes its slots final too.
  day.Store(ProductLine("ACQ", "Acqua", 1000, 3));
  day.DeleteReceipt("OP1");
  watch_.Final("050324", day.first_line() - 1);
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 3);
  EXPECT_EQ(ServerCount("receipt_no = 0"), 1);
}

TEST_F(Shipping, AReceiptTheDeskStoppedInTheMiddleOfWaitsForItsDay) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2)}});
  {
    testing::ThrowingTrap trap;
    SaleDay day("050324", trap, FileEnv::Real());
    day.Store(ProductLine("PAN", "Panino", 4500, 1));  // receipt 2, then the power goes
  }
  central::Shipper s(TillOptions(), watch_, {});
  ShipAll(s);
  EXPECT_EQ(ServerCount(), 1);
  EXPECT_EQ(FinalSlotCount("050324", FileEnv::Real()), 1);
}

TEST_F(Shipping, DaysGoOldestFirstEachInOrder) {
  SellClosed("020324", {{ProductLine("BIR", "Birra", 3000, 1)}});
  SellClosed("010424", {{ProductLine("BIR", "Birra", 3000, 1)}, {ProductLine("PAN", "Panino", 4500, 1)}});
  SellClosed("311223", {{ProductLine("ACQ", "Acqua", 1000, 1)}});
  central::Shipper::Options o;
  o.batch = 1;
  central::Shipper s(TillOptions(), watch_, o);
  ShipAll(s);
  pq::Result r = admin_.Exec("SELECT day, slot FROM quilop.sale_lines ORDER BY shipped_at, day, slot");
  ASSERT_EQ(r.Rows(), 4);
  std::string order;
  for (int i = 0; i < 4; ++i) order += r.Text(i, 0) + ":" + r.Text(i, 1) + " ";
  EXPECT_EQ(order, "311223:1 020324:1 010424:1 010424:2 ");
}

TEST_F(Shipping, NoServerMeansOfflineAndNothingLost) {
  SellClosed("050324", {{ProductLine("BIR", "Birra", 3000, 2)}});
  std::map<std::string, std::string> options = TillOptions();
  options["host"] = "/nonexistent-socket-folder";
  central::Shipper s(options, watch_, {});
  EXPECT_FALSE(s.Round());
  EXPECT_EQ(s.status().state, "offline");
  EXPECT_FALSE(s.status().reason.empty());
  EXPECT_EQ(central::ReadShipStatus()->state, "offline");
  EXPECT_FALSE(FileNameExists(central::ShippedFileName("050324")));
  central::Shipper back(TillOptions(), watch_, {});
  ShipAll(back);
  EXPECT_EQ(ServerCount(), 1);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

// The shipper's look at a day can be older than the screen's last word: a
// receipt closed while the shipper read the day must still count as
// waiting, or the "Rete" cell would say all is sent too early.
TEST(ShipWatchCounts, TheScreensFinalLinesNeverGoBackForTheSameDayFile) {
  central::ShipWatch w;
  w.Opening("050324");
  w.Final("050324", 5);
  EXPECT_EQ(w.Snapshot().waiting, 5);
  w.Counts("050324", "a", 3, 3);  // read before the last receipt was closed
  EXPECT_EQ(w.Snapshot().waiting, 2);
  w.Left("050324");
  w.Counts("050324", "a", 3, 3);
  EXPECT_EQ(w.Snapshot().waiting, 2);
  w.Counts("050324", "a", 5, 5);
  EXPECT_EQ(w.Snapshot().waiting, 0);
  // The day deleted and sold again: another day file, counted afresh.
  w.Counts("050324", "b", 2, 0);
  EXPECT_EQ(w.Snapshot().waiting, 2);
  w.KeepOnly({});
  EXPECT_EQ(w.Snapshot().waiting, 0);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

TEST(ShipStatusFile, ReadsBackWhatWasWrittenWithTheReasonOnOneLine) {
  central::ShipStatus s;
  s.waiting = 12;
  s.last_contact = 1767312000;
  s.conflicts = 2;
  s.state = "offline";
  s.reason = "connection to server failed: Connection refused\n\tIs the server running?\n";
  const std::string text = central::ShipStatusText(s);
  EXPECT_EQ(text,
            "waiting=12\r\nlast-contact=1767312000\r\nconflicts=2\r\nstate=offline\r\n"
            "reason=connection to server failed: Connection refused Is the server running?\r\n");
  central::ShipStatus back = central::ParseShipStatus(text);
  EXPECT_EQ(back.waiting, 12);
  EXPECT_EQ(back.last_contact, 1767312000);
  EXPECT_EQ(back.conflicts, 2);
  EXPECT_EQ(back.state, "offline");
  EXPECT_EQ(back.reason, "connection to server failed: Connection refused Is the server running?");
}

TEST(ShipStatusFile, NothingWithoutACentralStoreOfflineBeforeTheFirstRound) {
  testing::TempFolder folder;
  EXPECT_FALSE(central::ReadShipStatus());
  testing::WriteFile("CENTRAL.CFG", "till=bar\r\nconninfo=host=x\r\n");
  ASSERT_TRUE(central::ReadShipStatus());
  EXPECT_EQ(central::ReadShipStatus()->state, "offline");
  EXPECT_EQ(central::ReadShipStatus()->waiting, 0);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

using testing::CentralTest;

class ShippingPasswordFile : public CentralTest {};

// libpq would skip such a file with a warning on standard error, the
// desk's screen: the shipper says it in its status and does not connect.
TEST_F(ShippingPasswordFile, OneOthersMayReadIsRefusedInTheStatus) {
  ASSERT_EQ(chmod("CENTRAL.PWD", 0644), 0);
  central::Shipper s(TillOptions(), watch_, {});
  EXPECT_FALSE(s.Round());
  EXPECT_EQ(s.status().state, "local");
  EXPECT_NE(s.status().reason.find("chmod 600"), std::string::npos) << s.status().reason;
  ASSERT_EQ(chmod("CENTRAL.PWD", 0600), 0);
  s.Round();
  EXPECT_EQ(s.status().state, "ok") << s.status().reason;
}

}  // namespace
}  // namespace quilop
