// A day of 100,000 lines whose takings pass 2,147,483,647 lire, and so do
// the takings of each product: every figure must come out whole and right.
#include <limits>

#include "records/day_figures.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/reports_fixture.h"
#include "screens/reports/sales_by_product.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::kToday;
using testing::Padded;
using testing::SaleLine;
using testing::WriteDay;

class BigDayTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    // Four products in turn, 25,000 lines each, with a free line every
    // hundred slots in their place (left out of both reports).
    std::vector<SaleLineRecord> lines;
    for (int i = 0; i < 100000; ++i) {
      if (i % 100 == 99) {
        lines.push_back(SaleLine("SOM", "Offerta", 99999));
        continue;
      }
      switch (i % 4) {
        case 0: lines.push_back(SaleLine("A01", "Cena", 90000, 1)); break;
        case 1: lines.push_back(SaleLine("A02", "Vino", 95000, 1)); break;
        case 2: lines.push_back(SaleLine("A03", "Lotteria", 99999, 2)); break;
        default: lines.push_back(SaleLine("A04", "Pesca", 32767, 3)); break;
      }
    }
    WriteDay(kToday, lines);
  }
};

// Slots 99, 199... are free lines, and each of them is in A04's turn
// (99 % 4 == 3): 25,000 lines of each product but A04, which has 24,000.
constexpr std::int64_t kCena = 25000LL * 90000;
constexpr std::int64_t kVino = 25000LL * 95000;
constexpr std::int64_t kLotteria = 25000LL * 2 * 99999;
constexpr std::int64_t kPesca = 24000LL * 3 * 32767;

TEST_F(BigDayTest, TakingsShowWhole) {
  static_assert(kCena > std::numeric_limits<std::int32_t>::max());
  RunUntilWaiting("{Enter}", [&] { DailyTakings(desk); });
  // 2,250,000,000 + 2,375,000,000 + 4,999,950,000 + 2,359,224,000
  EXPECT_EQ(kCena + kVino + kLotteria + kPesca, 11984174000LL);
  EXPECT_NE(Row(12).find("L. 11,984,174,000 "), std::string::npos) << Row(12);
  // The progress line was drawn a few dozen times, not once per slot.
  std::size_t drawn = 0;
  for (const Page& page : keys.progress)
    if (testing::PageShows(page, "Record")) ++drawn;
  EXPECT_EQ(drawn, 100000 / kProgressStep + 2);
  EXPECT_NE(PageRow(keys.progress.back(), 13).find("Record  100000 su  100000"), std::string::npos);
}

TEST_F(BigDayTest, EachProductsTakingsShowWhole) {
  RunToEnd("{Enter}xx", [&] { SalesByProduct(desk, ReportTo::kScreen); });
  const Page& page = FrameAtKey(keys, 2);
  EXPECT_EQ(PageRow(page, 3), Padded("A01    Cena                          25,000    2,250,000,000"));
  EXPECT_EQ(PageRow(page, 4), Padded("A02    Vino                          25,000    2,375,000,000"));
  EXPECT_EQ(PageRow(page, 5), Padded("A03    Lotteria                      50,000    4,999,950,000"));
  EXPECT_EQ(PageRow(page, 6), Padded("A04    Pesca                         72,000    2,359,224,000"));
  EXPECT_EQ(PageRow(page, 7), Padded(""));
  EXPECT_EQ(PageRow(page, 25), Padded("Totale Incassi: 11,984,174,000"));
}

}  // namespace
}  // namespace quilop
