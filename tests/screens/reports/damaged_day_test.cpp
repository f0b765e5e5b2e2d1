// A day sales file damaged on the disk: its length not a multiple of 45
// (a write cut short) and a slot of garbage. Every report reads it by the
// slot rule, shows what the bytes say, and goes back to the menu.
#include "platform/storage/files.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/reports_fixture.h"
#include "screens/reports/sales_by_product.h"

namespace quilop {
namespace {

using testing::DayBytes;
using testing::FrameAtKey;
using testing::kPrinterFile;
using testing::kToday;
using testing::Padded;
using testing::PageShows;
using testing::ReadFile;
using testing::SaleLine;
using testing::WriteFile;

class DamagedDayTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    // Code: a NUL, a byte past 127 and a letter; then control bytes (CR, LF,
    // form feed, Esc) all over the description; quantity 7, amount 1,234.
    std::string garbage(kSaleLineSize, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37 % 32);
    garbage.replace(4, 3, std::string("\0\xFFz", 3));
    garbage[36] = 7;
    garbage[37] = 0;
    garbage[38] = static_cast<char>(1234 & 0xFF);
    garbage[39] = static_cast<char>(1234 >> 8);
    garbage[40] = garbage[41] = 0;
    const std::string cut = EncodeSaleLine(SaleLine("003", "Pane", 250)).substr(0, 38);
    WriteFile(DaySalesFileName(kToday),
              DayBytes({SaleLine("001", "Tortelli", 1500), SaleLine("002", "Vino", 2000)}) + garbage + cut);
    WriteReceiptCounter(kToday, 2, FileEnv::Real());
  }
};

TEST_F(DamagedDayTest, TakingsAddWhatTheSlotsSay) {
  // 1,500 + 2,000 + the garbage's 1,234; the cut slot lost its amount.
  RunUntilWaiting("{Enter}", [&] { DailyTakings(desk); });
  EXPECT_TRUE(PageShows(con.page(0), "L. 4,734")) << Row(12);
  EXPECT_TRUE(PageShows(keys.progress.back(), "Record  4 su  4"));
}

TEST_F(DamagedDayTest, SalesByProductListsTheGarbageAsAProduct) {
  RunToEnd("{Enter}xx", [&] { SalesByProduct(desk, ReportTo::kScreen); });
  const Page& page = FrameAtKey(keys, 2);
  // The garbage is a product like any other, in the store's order among
  // the codes (a NUL and a byte past 127 in it), with whatever its bytes
  // show; the total counts it.
  std::vector<std::string> rows;
  int garbage_row = 0;
  for (int row = 3; row <= 6; ++row) {
    if (page.at(row, 1).ch == 0x00 && page.at(row, 2).ch == 0xFF && page.at(row, 3).ch == 'z') {
      garbage_row = row;
      EXPECT_NE(PageRow(page, row).find("     7              1,234"), std::string::npos) << PageRow(page, row);
    } else {
      rows.push_back(PageRow(page, row));
    }
  }
  EXPECT_NE(garbage_row, 0);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      Padded("001    Tortelli                      1              1,500"),
                      Padded("002    Vino                          1              2,000"),
                      // The cut slot kept its quantity (bytes 36 and 37), not its amount.
                      Padded("003    Pane                          1                  0"),
                  }));
  EXPECT_EQ(PageRow(page, 25), Padded("Totale Incassi: 4,734"));
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(DamagedDayTest, PrintedListKeepsEveryByte) {
  RunToEnd("{Enter}", [&] { SalesByProduct(desk, ReportTo::kPrinter); });
  const std::string printed = ReadFile(kPrinterFile);
  EXPECT_NE(printed.find("003    Pane                          1                  0\r\n"), std::string::npos);
  EXPECT_NE(printed.find(std::string("\0\xFFz    ", 7)), std::string::npos);
  EXPECT_NE(printed.find("Totale Incassi: 4,734\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quilop
