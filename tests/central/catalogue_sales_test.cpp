// A price changed on the festival's store while a receipt is in progress:
// the receipt keeps the prices it started with for every one of its lines,
// and the next receipt takes the new one.
#include <gtest/gtest.h>

#include "records/central/catalogue.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "screens/sales/sales_fixture.h"
#include "support/pg_server.h"

namespace quilop::testing {
namespace {

class PriceChange : public SalesTest {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    central::AddTill(admin_, "bar", "secret-bar");
    central::Settings s;
    s.till = "bar";
    s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db_}, {"user", "quilop_till_bar"}};
    central::WriteSettings("", s, "secret-bar");
    MakeUsersTable({{"Cassa", "", 0, "007"}});
    central::LoadProducts(admin_, central::ReadLocalProducts());
    central::LoadUsers(admin_, central::ReadLocalUsers());
    CopyNow();
    desk.ship = &watch_;
  }

  // What the shipper's thread does once it sees the new version.
  void CopyNow() {
    pq::Connection till = pq::Connection::Open(central::LoadConnect()->options);
    central::CopyDown(till, central::CopyOptions{{}, &watch_, {}});
  }

  std::string db_;
  pq::Connection admin_;
  central::ShipWatch watch_;
};

TEST_F(PriceChange, AReceiptInProgressKeepsItsPricesTheNextTakesTheNew) {
  at_moment = [&](std::size_t moment) {
    if (moment != 0) return;
    // The beer goes up from 1500 to 1800 while receipt 1 is open, and the
    // till's copy is replaced under the open screen.
    admin_.Exec("UPDATE quilop.products SET price = 1800 WHERE code = 'A10'::bytea");
    CopyNow();
    ASSERT_EQ(StoredProducts()[0].prezzo, 1800);
  };
  Sell("A10{Enter}{None}A10{Enter}999{Enter}{Enter}A10{Enter}");
  EXPECT_EQ(DayBytes(), SlotBytes(1, "A10", "Birra media", 1500, 1, 1500) +
                            SlotBytes(1, "A10", "Birra media", 1500, 1, 1500) +
                            SlotBytes(2, "A10", "Birra media", 1800, 1, 1800));
  // The printed receipt shows the prices its lines were sold at.
  EXPECT_NE(Printed().find("1,500"), std::string::npos) << Printed();
  EXPECT_EQ(Printed().find("1,800"), std::string::npos) << Printed();
}

TEST_F(PriceChange, AProductDeletedMeanwhileStillSellsToTheEndOfTheReceipt) {
  at_moment = [&](std::size_t moment) {
    if (moment != 0) return;
    admin_.Exec("DELETE FROM quilop.products WHERE code = 'C30'::bytea");
    CopyNow();
  };
  Sell("C30{Enter}{None}C30{Enter}999{Enter}{Enter}C30{Enter}");
  EXPECT_EQ(DayBytes(), SlotBytes(1, "C30", "Caffè", 1000, 1, 1000) + SlotBytes(1, "C30", "Caffè", 1000, 1, 1000));
  EXPECT_EQ(Beeps(), 1);  // the next receipt no longer knows it
}

}  // namespace
}  // namespace quilop::testing
