// The combined reports of all tills, on a figures source made in memory
// from day sales files (the central store's own tests are under
// tests/records, label central): the same screens and paper as one till's
// reports, headed by the tills counted; INCOMPLETO beside the total of a
// figure with a till behind; boxes for no central store and for one out of
// reach.
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>

#include "platform/retry.h"
#include "platform/storage/files.h"
#include "records/central/ship_watch.h"
#include "records/central_figures.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "screens/reports/combined_reports.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/reports_fixture.h"
#include "screens/reports/sales_by_product.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::kPrinterFile;
using testing::kToday;
using testing::Padded;
using testing::PageShows;
using testing::ReadFile;
using testing::SaleLine;
using testing::WriteDay;

// 24-06-1995 18:20 UTC.
constexpr std::int64_t kContact = 804018000;

// The figures of the day files of this folder, as if this till had shipped
// them all: the lines are one till's, counted by its own rules.
class FolderFigures : public CentralFigures {
 public:
  CombinedTakings Takings(std::string_view day_name) override {
    ++calls;
    if (unavailable) throw CentralUnavailable(*unavailable);
    CombinedTakings t{tills, 0, {}};
    if (FileNameExists(DaySalesFileName(day_name))) {
      SlotFile day = OpenDaySalesFile(no_trap, day_name, SlotFile::Mode::kReadOnly, FileEnv::Real());
      t.total = DayTakings(day);
    }
    return t;
  }
  CombinedSales SalesByProduct(std::string_view day_name) override {
    ++calls;
    if (unavailable) throw CentralUnavailable(*unavailable);
    CombinedSales s{tills, false, {}};
    if (FileNameExists(DaySalesFileName(day_name))) {
      SlotFile day = OpenDaySalesFile(no_trap, day_name, SlotFile::Mode::kReadOnly, FileEnv::Real());
      s.day_exists = day.SlotCount() > 0;
      s.products = SalesPerProduct(day);
      // The store gives them in no particular order.
      std::reverse(s.products.begin(), s.products.end());
    }
    return s;
  }
  std::string OwnTill() const override { return "CASSA1"; }
  TillsCounted tills{{{"CASSA1", 0, kContact, 0}}};
  Retry no_trap;
  std::optional<std::string> unavailable;
  int calls = 0;
};

class AllTillsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    desk.central = &figures;
    // Free lines in three letter cases, a cancelled line, a code in two
    // letter cases, a changed description, and 23 products: two pages.
    std::vector<SaleLineRecord> lines;
    for (int i = 0; i < 23; ++i)
      lines.push_back(SaleLine("P" + std::to_string(10 + i), "Prodotto " + std::to_string(i), 1000 + i, 2));
    lines.push_back(SaleLine("som", "Offerta", 500));
    lines.push_back(SaleLine("SOM", "Offerta", 700));
    lines.push_back(SaleLine("Som", "Offerta", 900));
    lines.push_back(SaleLine("", "", 0, 0, 0, 0));
    lines.push_back(SaleLine("a10", "Birra", 1500, 3));
    lines.push_back(SaleLine("A10", "Birra media", 1600, 1));
    WriteDay(kToday, lines);
  }

  // The frames shown while each key from `first` on was read.
  std::vector<Page> FramesFrom(std::size_t first) const {
    std::vector<Page> out;
    for (std::size_t i = first; i < keys.reads.size(); ++i) out.push_back(keys.reads[i].second);
    return out;
  }
  template <typename Screen>
  std::vector<Page> Run(std::string_view script, std::size_t first, Screen&& screen) {
    keys.reads.clear();
    RunToEnd(script, screen);
    return FramesFrom(first);
  }

  FolderFigures figures;
};

TEST_F(AllTillsTest, SalesByProductOnTheScreenAreOneTillsPagesAfterTheHeading) {
  // One till's report: the day, two pages, the total.
  const std::vector<Page> single =
      Run("{Enter}abc", 1, [&] { SalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(single.size(), 3u);
  // All tills: the day, the heading page, then the same.
  const std::vector<Page> all = Run("{Enter}xabc", 1, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(all.size(), 4u);
  const Page& heading = all[0];
  EXPECT_EQ(PageRow(heading, 3), Padded("Tutte le casse, giorno 24-06-1995"));
  EXPECT_EQ(PageRow(heading, 5), Padded("Casse contate: 1"));
  EXPECT_EQ(PageRow(heading, 6), Padded("  CASSA1  tutto spedito        ultimo contatto 24-06-1995 18:20"));
  EXPECT_EQ(PageRow(heading, 7), Padded("Completo: ogni cassa ha spedito tutto"));
  EXPECT_EQ(PageRow(heading, 25), Padded("Premere un tasto"));
  for (std::size_t i = 0; i < single.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PageRows(all[i + 1]), PageRows(single[i]));
    EXPECT_EQ(all[i + 1], single[i]);  // colours too
  }
  EXPECT_TRUE(PageShows(all.back(), "Totale Incassi: 52,606"));
  // The work table is gone, as after one till's report.
  EXPECT_FALSE(FileNameExists(WorkTableFileName(kToday)));
}

TEST_F(AllTillsTest, PrintedSalesByProductAreOneTillsPaperAfterTheHeading) {
  RunToEnd("{Enter}", [&] { SalesByProduct(desk, ReportTo::kPrinter); });
  const std::string single = ReadFile(kPrinterFile);
  figures.tills.tills.push_back({"BAR", 0, kContact + 60, 0});
  RunToEnd("{Enter}x", [&] { AllTillsSalesByProduct(desk, ReportTo::kPrinter); });
  const std::string heading =
      "Tutte le casse, giorno 24-06-1995\r\n"
      "Casse contate: 2\r\n"
      "  CASSA1  tutto spedito        ultimo contatto 24-06-1995 18:20\r\n"
      "  BAR     tutto spedito        ultimo contatto 24-06-1995 18:21\r\n"
      "Completo: ogni cassa ha spedito tutto\r\n"
      "\r\n";
  EXPECT_EQ(ReadFile(kPrinterFile), heading + single);
}

TEST_F(AllTillsTest, TakingsAreOneTillsBoxAfterTheHeading) {
  const std::vector<Page> single = Run("{Enter}a", 1, [&] { DailyTakings(desk); });
  const std::vector<Page> all = Run("{Enter}xa", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(single.size(), 1u);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(PageRow(all[0], 3), Padded("Tutte le casse, giorno 24-06-1995"));
  EXPECT_EQ(all[1], single[0]);
  EXPECT_TRUE(PageShows(single[0], "L. 52,606"));
}

TEST_F(AllTillsTest, ATillBehindMakesEveryFigureSayIncomplete) {
  figures.tills.tills = {{"BAR", 0, kContact, 0},
                         {"DOLCI", 12, kContact - 3600, 0},
                         {"ENTRATA", std::nullopt, std::nullopt, 0},
                         {"GELATI", 1, kContact, 2}};
  const std::vector<std::string> expected_heading = {
      "Casse contate: 4",
      "  BAR      tutto spedito        ultimo contatto 24-06-1995 18:20",
      "  DOLCI    12 righe in attesa   ultimo contatto 24-06-1995 17:20",
      "  ENTRATA  mai collegata",
      "  GELATI   1 riga in attesa     ultimo contatto 24-06-1995 18:20  2 conflitti",
      "INCOMPLETO: 3 casse su 4 non hanno spedito tutto",
  };
  EXPECT_EQ(TillsHeading(figures.tills), expected_heading);

  // On the screen: the heading, and the word beside the total.
  const std::vector<Page> sales = Run("{Enter}xabc", 1, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(sales.size(), 4u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PageRow(sales[0], 5 + i), Padded(expected_heading[i])) << i;
  EXPECT_EQ(PageRow(sales[3], 25),
            Padded("Totale Incassi: 52,606" + std::string(29, ' ') + "INCOMPLETO: 3 casse indietro"));

  const std::vector<Page> takings = Run("{Enter}xa", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(takings.size(), 2u);
  EXPECT_TRUE(PageShows(takings[0], "INCOMPLETO: 3 casse su 4 non hanno spedito tutto"));
  EXPECT_TRUE(PageShows(takings[1], "L. 52,606"));
  EXPECT_EQ(PageRow(takings[1], 18), Padded(std::string(25, ' ') + "INCOMPLETO: 3 casse indietro"));

  // On paper: the heading at the top, the word after the total.
  RunToEnd("{Enter}x", [&] { AllTillsSalesByProduct(desk, ReportTo::kPrinter); });
  const std::string printed = ReadFile(kPrinterFile);
  EXPECT_EQ(printed.find("Tutte le casse, giorno 24-06-1995\r\nCasse contate: 4\r\n"), 0u);
  EXPECT_NE(printed.find("INCOMPLETO: 3 casse su 4 non hanno spedito tutto\r\n\r\nVendite del 24-06-1995\r\n"),
            std::string::npos);
  const std::string tail = "Totale Incassi: 52,606\r\nINCOMPLETO: 3 casse indietro\r\n";
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

TEST_F(AllTillsTest, ThisTillsOwnLinesWaitingCountEvenBeforeTheStoreHearsOfThem) {
  // The store last heard "all shipped"; since then this till closed
  // receipts its shipper has not sent yet.
  central::ShipWatch watch;
  watch.Counts(kToday, "0123456789abcdef0123456789abcdef", 10, 4);
  desk.ship = &watch;
  const std::vector<Page> takings = Run("{Enter}xa", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(takings.size(), 2u);
  EXPECT_TRUE(PageShows(takings[0], "  CASSA1  6 righe in attesa    ultimo contatto 24-06-1995 18:20"));
  EXPECT_TRUE(PageShows(takings[0], "INCOMPLETO: 1 cassa su 1 non ha spedito tutto"));
  EXPECT_TRUE(PageShows(takings[1], "INCOMPLETO: 1 cassa indietro"));
  // Fewer than the store was told (a count of a moment before): the store's.
  figures.tills.tills[0].lines_waiting = 9;
  const std::vector<Page> sales = Run("{Enter}xabc", 1, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  EXPECT_TRUE(PageShows(sales.at(0), "  CASSA1  9 righe in attesa"));
  // Another till's name is left alone.
  TillsCounted other{{{"BAR", 0, kContact, 0}}};
  WithOwnState(other, "CASSA1", 6);
  EXPECT_EQ(other.tills[0].lines_waiting, 0);
}

TEST_F(AllTillsTest, AHeadingLongerThanAPageGoesOnOnTheNext) {
  figures.tills.tills.clear();
  for (int i = 0; i < 25; ++i) figures.tills.tills.push_back({"cassa" + std::to_string(10 + i), 0, kContact, 0});
  const std::vector<Page> frames = Run("{Enter}xya", 1, [&] { AllTillsTakings(desk); });
  ASSERT_EQ(frames.size(), 3u);
  // Rows 3 to 24: the day, a blank, "Casse contate", 19 tills.
  EXPECT_EQ(PageRow(frames[0], 5), Padded("Casse contate: 25"));
  EXPECT_EQ(PageRow(frames[0], 24), Padded("  cassa28  tutto spedito        ultimo contatto 24-06-1995 18:20"));
  EXPECT_EQ(PageRow(frames[0], 25), Padded("Premere un tasto"));
  EXPECT_EQ(PageRow(frames[1], 3), Padded("  cassa29  tutto spedito        ultimo contatto 24-06-1995 18:20"));
  EXPECT_EQ(PageRow(frames[1], 9), Padded("Completo: ogni cassa ha spedito tutto"));
  EXPECT_TRUE(PageShows(frames[2], "L. 52,606"));
}

TEST_F(AllTillsTest, ADayNoTillShippedIsSaidSoAfterTheHeadingAndItsTakingsAreZero) {
  const std::vector<Page> sales =
      Run("23061995{Enter}xa", 9, [&] { AllTillsSalesByProduct(desk, ReportTo::kScreen); });
  ASSERT_EQ(sales.size(), 2u);
  EXPECT_TRUE(PageShows(sales[0], "Tutte le casse, giorno 23-06-1995"));
  EXPECT_TRUE(PageShows(sales[1], "I dati relativi al 23-06-1995 non esistono!"));
  const std::vector<Page> takings = Run("23061995{Enter}xa", 9, [&] { AllTillsTakings(desk); });
  EXPECT_TRUE(PageShows(takings.back(), "L. 0"));
  // Nothing made in the folder: no day file, unlike one till's takings.
  EXPECT_FALSE(FileNameExists(DaySalesFileName("230695")));
}

TEST_F(AllTillsTest, ACentralStoreOutOfReachIsSaidInABoxWithItsReason) {
  figures.unavailable = "connection to server at \"10.0.0.5\", port 5432 failed: timeout expired\nsecond line";
  for (int choice = 0; choice < 3; ++choice) {
    SCOPED_TRACE(choice);
    const std::vector<Page> frames = Run("{Enter}a", 1, [&] {
      if (choice == 0) AllTillsTakings(desk);
      if (choice == 1) AllTillsSalesByProduct(desk, ReportTo::kScreen);
      if (choice == 2) AllTillsSalesByProduct(desk, ReportTo::kPrinter);
    });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(PageShows(frames[0], "Archivio centrale non raggiungibile"));
    EXPECT_TRUE(PageShows(frames[0], "connection to server at \"10.0.0.5\", port 5432 failed: timeout expired"));
    EXPECT_FALSE(PageShows(frames[0], "second line"));
  }
  EXPECT_FALSE(std::filesystem::exists(kPrinterFile));
  // Too long for the box: what went wrong, without where libpq tried.
  figures.unavailable = "connection to server on socket \"/var/run/postgresql/festa/.s.PGSQL.5432\" failed: "
                        "FATAL:  password authentication failed for user \"quilop_till_bar\"";
  const std::vector<Page> frames = Run("{Enter}a", 1, [&] { AllTillsTakings(desk); });
  EXPECT_TRUE(PageShows(frames.at(0), "password authentication failed for user \"quilop_till_bar\""));
  EXPECT_FALSE(PageShows(frames.at(0), "socket"));
}

TEST_F(AllTillsTest, ATillWithNoCentralStoreSaysSoAtOnce) {
  desk.central = nullptr;
  for (int choice = 0; choice < 3; ++choice) {
    SCOPED_TRACE(choice);
    const std::vector<Page> frames = Run("a", 0, [&] {
      if (choice == 0) AllTillsTakings(desk);
      if (choice == 1) AllTillsSalesByProduct(desk, ReportTo::kScreen);
      if (choice == 2) AllTillsSalesByProduct(desk, ReportTo::kPrinter);
    });
    ASSERT_EQ(frames.size(), 1u);  // no day is asked
    EXPECT_TRUE(PageShows(frames[0], "Questa cassa non è collegata a un archivio centrale"));
    EXPECT_TRUE(PageShows(frames[0], "Premere un tasto"));
  }
  EXPECT_EQ(figures.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(kPrinterFile));
}

}  // namespace
}  // namespace quilop
