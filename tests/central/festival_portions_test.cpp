// A festival's portions: on a till of a festival a product's portions are
// counted over every till's lines that reached the central store, plus the
// till's own day, and the station tickets name the till as the store knows
// it. Two tills, "cassa-a" and "cassa-b" (the one under test, at the sales
// screen); what cassa-a sells reaches the store through its own role's
// quilop.ship_lines, as its shipper sends it.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "records/stations.h"
#include "screens/sales/sales_fixture.h"
#include "support/pg_server.h"

namespace quilop::testing {
namespace {

constexpr char kKitchenFile[] = "CUCINA.TXT";

class FestivalPortions : public SalesTest {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    for (const char* till : {"cassa-a", "cassa-b"}) {
      central::AddTill(admin_, till, std::string("secret-") + till);
      central::Settings s;
      s.till = till;
      s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db_}, {"user", std::string("quilop_till_") + till}};
      const std::filesystem::path folder = std::string(till) == "cassa-b" ? std::filesystem::path(".") : std::filesystem::path(till);
      std::filesystem::create_directories(folder);
      central::WriteSettings(folder.string(), s, std::string("secret-") + till);
    }
    till_a_ = pq::Connection::Open(central::LoadConnect("cassa-a")->options);
    // The panino goes to the kitchen and has 3 portions a day: the same
    // figure in each till's PRODOTTI.TXT.
    WriteStations({{"CUCINA", kKitchenFile}});
    WriteProductStations({{"B20", {"CUCINA", 3}}});
    desk.ship = &watch_;
    // The sales screen has the day open (as it says when it opens it), so
    // the shipper fetches that day's counts.
    watch_.Opening(kDay);
    watch_.PortionCodes({"B20", "A10", "SOM"});
  }

  // cassa-a's lines from slot `from` on, shipped as its shipper does.
  void ShipFromTillA(std::int64_t from, const std::vector<std::string>& lines) {
    std::vector<std::int64_t> slots;
    for (std::size_t i = 0; i < lines.size(); ++i) slots.push_back(from + static_cast<std::int64_t>(i));
    till_a_.Exec("SELECT * FROM quilop.ship_lines($1, $2, $3::bigint[], $4::bytea[], 0)",
                 pq::Params().Text(kDay).Text("0123456789abcdef0123456789abcdef").IntArray(slots).BytesArray(lines));
  }

  // One round of cassa-b's shipper: its lines sent, the festival's counts
  // fetched. `reachable` false: the store out of reach (a port nobody
  // listens on), the round fails.
  std::string ShipperRound(bool reachable = true) {
    std::map<std::string, std::string> options = central::LoadConnect()->options;
    if (!reachable) {
      options["host"] = "127.0.0.1";
      options["port"] = "9";
      options["connect_timeout"] = "2";
    }
    central::Shipper shipper(options, watch_, {});
    shipper.Round();
    return shipper.status().state;
  }

  std::string db_;
  pq::Connection admin_;
  pq::Connection till_a_;
  central::ShipWatch watch_;
};

const std::string kPanino = SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000);

TEST_F(FestivalPortions, TillASellsTwoTillBSellsTheLastAndIsRefusedTheNext) {
  ShipFromTillA(1, {kPanino, SlotBytes(2, "B20", "Panino con salamella", 5000, 1, 5000)});
  ASSERT_EQ(ShipperRound(), "ok");
  EXPECT_EQ(watch_.OthersSold(kDay, "B20"), 2);
  Sell("2{Enter}B20{Enter}{None}{Enter}"  // two asked: one is left, says so
       "1{Enter}B20{Enter}999{Enter}{Enter}{None}"  // the festival's last one
       "B20{Enter}{None}{Enter}");          // sold out
  EXPECT_TRUE(PageShows(moments.at(0).page, "Esaurito: ne resta 1")) << PageRow(moments.at(0).page, 12);
  EXPECT_EQ(moments.at(1).day, SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000));
  EXPECT_TRUE(PageShows(moments.at(2).page, "Esaurito"));
  EXPECT_FALSE(PageShows(moments.at(2).page, "ne rest"));
  EXPECT_EQ(DayBytes(), moments.at(1).day);  // nothing more stored
  // The ticket names the till as the festival knows it, not its folder.
  EXPECT_NE(ReadFile(kKitchenFile).find("  Cassa cassa-b  Op. 007"), std::string::npos) << ReadFile(kKitchenFile);
}

TEST_F(FestivalPortions, TheTillsOwnShippedLinesAreCountedOnceAndCancelledAndFreeLinesNotAtAll) {
  // Portions for the beer and (a test's file) for the free line's code too;
  // none for the coffee, which is never asked for.
  WriteProductStations({{"B20", {"CUCINA", 3}}, {"A10", {"", 5}}, {"SOM", {"", 9}}});
  // cassa-a: a cancelled line, a free line, a beer, a coffee and one panino.
  SaleLineRecord cancelled;
  ShipFromTillA(1, {EncodeSaleLine(cancelled), SlotBytes(1, "SOM", "Offerta", 500, 1, 500),
                    SlotBytes(1, "A10", "Birra media", 1500, 1, 1500), SlotBytes(1, "C30", "Caffe", 1000, 1, 1000),
                    SlotBytes(2, "B20", "Panino con salamella", 5000, 1, 5000)});
  ASSERT_EQ(ShipperRound(), "ok");
  Sell("B20{Enter}999{Enter}{Enter}{None}");
  // cassa-b's own panino reaches the store: the next fetch still counts
  // only cassa-a's, and the till its own from its day file.
  watch_.Final(kDay, 1);
  ASSERT_EQ(ShipperRound(), "ok");
  ASSERT_EQ(admin_.Exec("SELECT count(*) FROM quilop.sale_lines WHERE till = 'cassa-b'").Int(0, 0), 1);
  EXPECT_EQ(watch_.OthersSold(kDay, "B20"), 1);
  EXPECT_EQ(watch_.OthersSold(kDay, "A10"), 1);
  EXPECT_EQ(watch_.OthersSold(kDay, "SOM"), 0);
  EXPECT_EQ(watch_.OthersSold(kDay, "C30"), 0);  // no portions here: not asked
  EXPECT_EQ(watch_.OthersSold("250695", "B20"), 0);  // another day: nothing known
  moments.clear();
  Sell("B20{Enter}{None}B20{Enter}{None}{Enter}");
  EXPECT_FALSE(PageShows(moments.at(0).page, "Esaurito"));
  EXPECT_TRUE(PageShows(moments.at(1).page, "Esaurito"));
}

// Documented behaviour: a till cut off from the store sells from the last
// figure it fetched and cannot see what the others sold since; it oversells
// by that much, and sees the portions gone once the store answers again.
TEST_F(FestivalPortions, AnOfflineTillOversellsByWhatItCannotSeeAndStopsWhenBack) {
  ASSERT_EQ(ShipperRound(), "ok");  // nothing sold yet anywhere
  ShipFromTillA(1, {kPanino, SlotBytes(2, "B20", "Panino con salamella", 5000, 1, 5000)});
  EXPECT_EQ(ShipperRound(/*reachable=*/false), "offline");
  EXPECT_EQ(watch_.OthersSold(kDay, "B20"), 0);  // the last figure stays
  // Two of the three, as far as cassa-b can see: 4 of 3 sold in all.
  Sell("2{Enter}B20{Enter}999{Enter}{Enter}{None}");
  EXPECT_FALSE(PageShows(moments.at(0).page, "Esaurito"));
  EXPECT_EQ(DayBytes(), SlotBytes(1, "B20", "Panino con salamella", 5000, 2, 10000));
  watch_.Final(kDay, 1);
  ASSERT_EQ(ShipperRound(), "ok");
  EXPECT_EQ(watch_.OthersSold(kDay, "B20"), 2);
  ASSERT_EQ(admin_.Exec("SELECT sum(quantity) FROM quilop.sale_lines WHERE code = 'B20'::bytea").Int(0, 0), 4);
  // Back in contact: the one its own count still had is gone.
  moments.clear();
  Sell("B20{Enter}{None}{Enter}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "Esaurito"));
  EXPECT_FALSE(PageShows(moments.at(0).page, "ne rest"));
}

// A store not yet migrated to the festival's portions (the function
// missing): the lines are still shipped, the reason said, and the till
// counts its own day alone.
TEST_F(FestivalPortions, AStoreWithoutTheCountsStillTakesTheLines) {
  admin_.Exec("DROP FUNCTION quilop.festival_sold(text, bytea[])");
  ShipFromTillA(1, {kPanino});
  Sell("B20{Enter}999{Enter}{Enter}{None}");
  watch_.Final(kDay, 1);
  EXPECT_EQ(ShipperRound(), "ok");
  EXPECT_NE(watch_.Snapshot().reason.find("festival_sold"), std::string::npos) << watch_.Snapshot().reason;
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.sale_lines WHERE till = 'cassa-b'").Int(0, 0), 1);
  EXPECT_EQ(watch_.OthersSold(kDay, "B20"), 0);
}

// A lone till's tickets keep the folder's name, and its portions its own day.
TEST_F(FestivalPortions, WithoutTheShipperTheTillCountsItsOwnDayAndNamesItsFolder) {
  desk.ship = nullptr;
  ShipFromTillA(1, {kPanino, SlotBytes(2, "B20", "Panino con salamella", 5000, 1, 5000)});
  Sell("3{Enter}B20{Enter}999{Enter}{Enter}{None}");
  EXPECT_FALSE(PageShows(moments.at(0).page, "Esaurito"));
  const std::string folder = std::filesystem::current_path().filename().string();
  EXPECT_NE(ReadFile(kKitchenFile).find("  Cassa " + folder + "  Op. 007"), std::string::npos) << ReadFile(kKitchenFile);
}

}  // namespace
}  // namespace quilop::testing
