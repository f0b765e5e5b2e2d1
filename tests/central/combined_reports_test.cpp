// The combined reports against a real central store (label central): one
// till's lines shipped to the store give, on the screen and on paper, the
// very reports that till gives from its own folder; the figures of several
// tills add up as theirs do; a till behind makes every figure say
// INCOMPLETO; quilop-export --central writes the single till's CSV layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/central/pq.h"
#include "records/central/figures.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/sale_day.h"
#include "screens/reports/combined_reports.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/reports_fixture.h"
#include "screens/reports/sales_by_product.h"
#include "support/pg_server.h"

namespace quilop {
namespace {

using testing::kPrinterFile;
using testing::kToday;
using testing::PageShows;
using testing::PgServer;
using testing::ReadFile;
using testing::SaleLine;

struct ThrowingTrap : DeviceTrap {
  void DeviceNotReady(int number, Device) override { throw Failure(number, "not ready"); }
};

// The lines of till bar on the fixture's day: free lines in three letter
// cases, a deleted receipt, a code in two letter cases with a description
// changed during the day, and 23 other products (two screen pages).
std::vector<std::vector<SaleLineRecord>> BarReceipts() {
  std::vector<std::vector<SaleLineRecord>> receipts;
  std::vector<SaleLineRecord> big;
  for (int i = 0; i < 23; ++i)
    big.push_back(SaleLine("P" + std::to_string(10 + i), "Prodotto " + std::to_string(i), 1000 + i, 2));
  receipts.push_back(big);
  receipts.push_back({SaleLine("som", "Offerta", 500), SaleLine("a10", "Birra", 1500, 3)});
  receipts.push_back({SaleLine("SOM", "Offerta", 700), SaleLine("Som", "Offerta", 900)});
  receipts.push_back({CancelledLine("001"), CancelledLine("001")});
  receipts.push_back({SaleLine("A10", "Birra media", 1600, 1), SaleLine("P10", "Prodotto 0", 1000, -1)});
  return receipts;
}

class CombinedStoreTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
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
    figures_ = std::make_unique<central::StoreFigures>(*central::LoadConnect());
    desk.central = figures_.get();
  }

  void SellClosed(const std::string& day, const std::vector<std::vector<SaleLineRecord>>& receipts) {
    SaleDay d(day, trap_, FileEnv::Real());
    for (const auto& receipt : receipts) {
      for (const SaleLineRecord& line : receipt) d.Store(line);
      d.WriteCounter();
      d.StartNextReceipt();
    }
  }

  // Ships in rounds of `batch` lines: all of it, or `rounds` rounds only.
  void Ship(std::size_t batch = 500, int rounds = 50) {
    central::Shipper::Options o;
    o.batch = batch;
    central::Shipper s(central::LoadConnect()->options, watch_, o);
    for (int i = 0; i < rounds; ++i)
      if (!s.Round()) break;
    ASSERT_EQ(s.status().state, "ok") << s.status().reason;
  }

  // Lines of another till straight into the store, as its shipper would
  // have put them, and its word about itself.
  void StoreLinesOf(const std::string& till, const std::string& day, const std::vector<SaleLineRecord>& lines,
                    std::int64_t waiting) {
    central::AddTill(admin_, till, "secret-" + till);
    for (std::size_t i = 0; i < lines.size(); ++i)
      admin_.Exec("INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) VALUES ($1, $2, $3, $4, $5)",
                  pq::Params().Text(till).Text(day).Text(std::string(32, 'a')).Int(static_cast<std::int64_t>(i + 1)).Bytes(
                      EncodeSaleLine(lines[i])));
    admin_.Exec("INSERT INTO quilop.till_status (till, last_contact, lines_waiting) VALUES ($1, now(), $2)",
                pq::Params().Text(till).Int(waiting));
  }

  std::vector<Page> Frames(std::string_view script, std::size_t first, const std::function<void()>& screen) {
    keys.reads.clear();
    RunToEnd(script, screen);
    std::vector<Page> out;
    for (std::size_t i = first; i < keys.reads.size(); ++i) out.push_back(keys.reads[i].second);
    return out;
  }

  std::string db_;
  pq::Connection admin_;
  ThrowingTrap trap_;
  central::ShipWatch watch_;
  std::unique_ptr<central::StoreFigures> figures_;
};

TEST_F(CombinedStoreTest, OneTillsShippedLinesGiveItsOwnReportsByteForByte) {
  SellClosed(kToday, BarReceipts());
  Ship();
  const CombinedSales sales = figures_->SalesByProduct(kToday);
  ASSERT_EQ(sales.tills.tills.size(), 1u);
  EXPECT_FALSE(sales.tills.Incomplete());

  // The sales by product on the screen: the same pages after the heading.
  const std::vector<Page> single = Frames("{Enter}abc", 1, [&] { SalesByProduct(desk, ReportTo::kScreen); });
  const std::vector<Page> all = Frames("{Enter}xabc", 1, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(single.size(), 3u);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(PageShows(all[0], "Casse contate: 1"));
  EXPECT_TRUE(PageShows(all[0], "Completo: ogni cassa ha spedito tutto"));
  for (std::size_t i = 0; i < single.size(); ++i) EXPECT_EQ(all[i + 1], single[i]) << "page " << i;

  // On paper: the heading, then the single till's list exactly.
  RunToEnd("{Enter}", [&] { SalesByProduct(desk, ReportTo::kPrinter); });
  const std::string single_paper = ReadFile(kPrinterFile);
  RunToEnd("{Enter}x", [&] { AllTillsSalesByProduct(desk, ReportTo::kPrinter); });
  const std::string all_paper = ReadFile(kPrinterFile);
  ASSERT_GT(all_paper.size(), single_paper.size());
  EXPECT_EQ(all_paper.substr(all_paper.size() - single_paper.size()), single_paper);
  EXPECT_EQ(all_paper.find("Tutte le casse, giorno 24-06-1995\r\nCasse contate: 1\r\n  bar  tutto spedito"), 0u);

  // The takings: the same box.
  const std::vector<Page> takings = Frames("{Enter}a", 1, [&] { DailyTakings(desk); });
  const std::vector<Page> all_takings = Frames("{Enter}xa", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(all_takings.size(), 2u);
  EXPECT_EQ(all_takings[1], takings[0]);
  SlotFile day = OpenDaySalesFile(testing::NoRetry(), kToday, SlotFile::Mode::kReadOnly, FileEnv::Real());
  EXPECT_EQ(figures_->Takings(kToday).total, DayTakings(day));
}

TEST_F(CombinedStoreTest, TheFiguresOfSeveralTillsAreTheSumOfTheirsToTheLira) {
  SellClosed(kToday, BarReceipts());
  Ship();
  // Till dolci: the same code in the other letter case, a product of its
  // own, a free line and a big amount.
  const std::vector<SaleLineRecord> dolci = {SaleLine("A10", "Birra grande", 2500, 2), SaleLine("D01", "Torta", 3000, 5),
                                             SaleLine("sOm", "Mancia", 100), SaleLine("D02", "Gran premio", 2000000000, 1),
                                             SaleLine("D02", "Gran premio", 2000000000, 1)};
  StoreLinesOf("dolci", kToday, dolci, 0);
  // Dolci's lines as a day file of their own, to count them by the till's rules.
  testing::WriteDay("250695", dolci);
  SlotFile bar_day = OpenDaySalesFile(testing::NoRetry(), kToday, SlotFile::Mode::kReadOnly, FileEnv::Real());
  SlotFile dolci_day = OpenDaySalesFile(testing::NoRetry(), "250695", SlotFile::Mode::kReadOnly, FileEnv::Real());

  EXPECT_EQ(figures_->Takings(kToday).total, DayTakings(bar_day) + DayTakings(dolci_day));
  EXPECT_GT(figures_->Takings(kToday).total, std::int64_t{4'000'000'000});
  // Each till's share, from the same lines.
  const std::vector<TillTakings> by_till = {{"bar", DayTakings(bar_day)}, {"dolci", DayTakings(dolci_day)}};
  EXPECT_EQ(figures_->Takings(kToday).by_till, by_till);

  std::map<std::string, ProductSalesRecord> expected;
  for (SlotFile* day : {&bar_day, &dolci_day})
    for (const ProductSalesRecord& r : SalesPerProduct(*day)) {
      const std::string key = UpperAscii(r.codice.View());
      auto [at, added] = expected.emplace(key, r);
      if (added) continue;
      at->second.quantv += r.quantv;
      at->second.incasso += r.incasso;
    }
  const CombinedSales sales = figures_->SalesByProduct(kToday);
  std::map<std::string, ProductSalesRecord> got;
  for (const ProductSalesRecord& r : sales.products) got.emplace(UpperAscii(r.codice.View()), r);
  EXPECT_EQ(got, expected);
  // The code in two letter cases is described by its first line: bar's.
  EXPECT_EQ(got.at("A10").art.descrizione.Trimmed(), "Birra");
  EXPECT_EQ(got.at("A10").codice.View(), "a10");
  EXPECT_EQ(got.at("A10").quantv, 3 + 1 + 2);
}

TEST_F(CombinedStoreTest, ATillBehindMakesTheHeadingAndTheTotalSayIncomplete) {
  SellClosed(kToday, BarReceipts());
  Ship(1, 1);  // one round of 20 batches of one line, the rest still waiting
  central::AddTill(admin_, "entrata", "secret-entrata");  // never heard from
  const CombinedSales sales = figures_->SalesByProduct(kToday);
  ASSERT_EQ(sales.tills.tills.size(), 2u);
  EXPECT_EQ(sales.tills.tills[0].name, "bar");
  ASSERT_TRUE(sales.tills.tills[0].lines_waiting);
  EXPECT_EQ(*sales.tills.tills[0].lines_waiting, 31 - 20);
  EXPECT_FALSE(sales.tills.tills[1].last_contact);

  const std::vector<Page> all = Frames("{Enter}xab", 1, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(PageShows(all[0], "  bar      11 righe in attesa   ultimo contatto "));
  EXPECT_TRUE(PageShows(all[0], "  entrata  mai collegata"));
  EXPECT_TRUE(PageShows(all[0], "INCOMPLETO: 2 casse su 2 non hanno spedito tutto"));
  EXPECT_TRUE(PageShows(all[2], "Totale Incassi: 40,380"));
  EXPECT_TRUE(PageShows(all[2], "INCOMPLETO: 2 casse indietro"));

  const std::vector<Page> takings = Frames("{Enter}xa", 1, [&] { AllTillsTakings(desk); });
  EXPECT_TRUE(PageShows(takings[1], "INCOMPLETO: 2 casse indietro"));
  EXPECT_TRUE(PageShows(takings[1], "L. 40,380"));

  // Once everything is shipped, bar is complete; entrata still is not.
  Ship();
  const TillsCounted now = figures_->Takings(kToday).tills;
  EXPECT_FALSE(now.tills[0].Behind());
  EXPECT_EQ(now.Behind(), 1u);
}

TEST_F(CombinedStoreTest, AStoreOutOfReachIsSaidWithTheServersReason) {
  central::Connect wrong = *central::LoadConnect();
  wrong.options["dbname"] = "no_such_festival";
  central::StoreFigures unreachable(wrong);
  desk.central = &unreachable;
  const std::vector<Page> frames = Frames("{Enter}a", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(PageShows(frames[0], "Archivio centrale non raggiungibile"));
  EXPECT_TRUE(PageShows(frames[0], "no_such_festival"));
}

TEST_F(CombinedStoreTest, ExportCentralWritesTheSingleTillsCsvAndSaysIncomplete) {
  const char* build = std::getenv("QUILOP_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string tool = std::string(build) + "/quilop-export";
  SellClosed(kToday, BarReceipts());
  Ship();
  for (const char* what : {"by-product 240695", "days"}) {
    SCOPED_TRACE(what);
    const testing::Ran single = testing::Shell(tool + " --sep ';' --out one.csv " + what);
    ASSERT_EQ(single.status, 0) << single.output;
    const testing::Ran all = testing::Shell(tool + " --central --sep ';' --out all.csv " + what);
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(ReadFile("all.csv"), ReadFile("one.csv"));
    EXPECT_NE(all.output.find("Casse contate: 1"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("Completo: ogni cassa ha spedito tutto"), std::string::npos);
  }

  // Another till, behind: its lines are in, and the file ends saying so.
  StoreLinesOf("dolci", kToday, {SaleLine("D01", "Torta", 3000, 5)}, 4);
  const testing::Ran all = testing::Shell(tool + " --central --out all.csv by-product 240695");
  ASSERT_EQ(all.status, 0) << all.output;
  const std::string csv = ReadFile("all.csv");
  EXPECT_NE(csv.find("D01,Torta,3000,5,15000\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",Totale Incassi,,,66606\r\n,Casse contate: 2,,,\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"  dolci  4 righe in attesa    ultimo contatto "), std::string::npos) << csv;
  EXPECT_NE(csv.find(",INCOMPLETO: 1 cassa su 2 non ha spedito tutto,,,\r\n"), std::string::npos) << csv;

  // Wrong uses, and a folder with no central store.
  EXPECT_EQ(testing::Shell(tool + " --central catalogue").status, 2);
  EXPECT_EQ(testing::Shell(tool + " --central day 240695").status, 2);
  const testing::Ran none = testing::Shell("mkdir -p alone && cd alone && " + tool + " --central days");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("non ha un archivio centrale"), std::string::npos) << none.output;
  const testing::Ran no_day = testing::Shell(tool + " --central by-product 230695");
  EXPECT_EQ(no_day.status, 1);
  EXPECT_NE(no_day.output.find("non esistono"), std::string::npos) << no_day.output;
}

}  // namespace
}  // namespace quilop
