/*
 * Checks the report that adds up a day's sale lines by product code and lists them on the screen
 * or the printer. The tests write a day sales file, run SalesByProduct with scripted keys, then
 * compare the pages captured at each key, or the bytes of the printer file, with rows built by
 * hand. While it runs the report keeps its sums in a work table, 240695.TMP for the fixture's day.
 * That file must be gone afterwards, whether the run ended well, met a printer that was not ready
 * or had to repeat a disk operation.
 */
#include "screens/reports/sales_by_product.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/storage/files.h"
#include "records/product_sales.h"
#include "screens/reports/reports_fixture.h"
#include "support/failing_vfs.h"
#include "toolkit/format/format.h"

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
using testing::WriteFile;

// "Incasso" ends in column 57, where the takings end.
const std::string kHeading = Padded("Codice Descrizione               Quantità         Incasso");
// Already the full 80 columns, so it is compared without Padded.
const std::string kRule(80, '-');

// A product row as the report lays it out: code at 1, description at 8,
// quantity at 38, takings right-aligned in 48 to 57.
std::string ProductRow(std::string_view code, std::string_view description, std::string_view quantity,
                       std::string_view takings) {
  // The code has three characters, so four blanks put the description at column 8. resize counts
  // bytes and also cuts: a description past 30 bytes would lose its end, and an accented letter in
  // UTF-8 would shift the columns after it. Rows with such letters are written out whole in the
  // tests instead.
  std::string row = std::string(code) + "    " + std::string(description);
  row.resize(37, ' ');
  row += quantity;
  row.resize(47, ' ');
  // "9,000" gets five blanks in front and ends in column 57; ten characters or more get none and
  // start at column 48.
  row += std::string(takings.size() < 10 ? 10 - takings.size() : 0, ' ') + std::string(takings);
  return row;
}

// P00, P01... P99.
std::string Code(int i) { return {'P', static_cast<char>('0' + i / 10 % 10), static_cast<char>('0' + i % 10)}; }

// n different products, codes P00, P01...
std::vector<SaleLineRecord> Products(int n) {
  // Keep n at 100 or less: Code has two digits, so Code(100) is P00 again and its line would be
  // added to the first product. The amounts 1000 + i differ, so a row out of place shows.
  std::vector<SaleLineRecord> lines;
  for (int i = 0; i < n; ++i) {
    lines.push_back(SaleLine(Code(i), "Prodotto " + std::to_string(i), 1000 + i));
  }
  return lines;
}

// Runs the report and picks out what it showed. Key 0 is the Enter that confirms the date, so
// Screen(1) is the first page of the listing, and the last key of a screen script is the one read
// at the total.
class SalesByProductTest : public testing::ReportsTest {
 protected:
  void OnScreen(std::string_view script) { RunToEnd(script, [&] { SalesByProduct(desk, ReportTo::kScreen); }); }
  // The date is the only key needed: the printed list stops for no page and no total.
  void Printed(std::string_view script = "{Enter}") {
    RunToEnd(script, [&] { SalesByProduct(desk, ReportTo::kPrinter); });
  }
  // The page shown while the n-th key was read.
  std::vector<std::string> Screen(std::size_t key) const { return PageRows(FrameAtKey(keys, key)); }
  // A listing page: heading, rule, these rows from row 3, row 25 at the end.
  static std::vector<std::string> Page(const std::vector<std::string>& products, const std::string& row25) {
    std::vector<std::string> rows = {kHeading, kRule};
    for (const std::string& p : products) rows.push_back(Padded(p));
    // Two heading rows and 22 products make 24 rows. Fewer products are filled up with blank rows,
    // so that row25 lands on row 25; more than 22 would be cut off here without notice.
    rows.resize(24, Padded(""));
    rows.push_back(Padded(row25));
    return rows;
  }
};

TEST_F(SalesByProductTest, OneRowPerCodeInCodeOrderThenTheTotal) {
  WriteDay(kToday, {
                       SaleLine("002", "Vino rosso", 2000),
                       SaleLine("001", "Tortelli", 1500, 2, 3000),
                       SaleLine("SOM", "Offerta", 1000),
                       SaleLine("001", "Tortelli", 1500, 1, 1500),
                       CancelledLine("001"),
                       SaleLine("som", "Offerta", 700),
                       // Renamed in the catalogue during the day.
                       SaleLine("001", "Tortelli di zucca", 1500, 3, 4500),
                       SaleLine("Som", "Offerta", 300),
                   });
  OnScreen("{Enter}xx");
  // Code 001 adds up 2 + 1 + 3 = 6 pieces and 3,000 + 1,500 + 4,500 = 9,000 lire, under the
  // description of its first line. With 2,000 for 002 the total is 11,000; the free and cancelled
  // lines add nothing.
  const std::vector<std::string> products = {ProductRow("001", "Tortelli", "6", "9,000"),
                                             ProductRow("002", "Vino rosso", "1", "2,000")};
  EXPECT_EQ(Screen(1), Page(products, "Premere un tasto"));
  // The total replaces the prompt on row 25 while the products stay above it.
  EXPECT_EQ(Screen(2), Page(products, "Totale Incassi: 11,000"));
  EXPECT_EQ(FrameAtKey(keys, 2).at(3, 1).attr, 0x0F);  // white on black
  // The work table lives only while the report runs.
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(SalesByProductTest, ADayOfFreeAndCancelledLinesOnlyListsNoProduct) {
  for (const auto& lines : {std::vector<SaleLineRecord>{},
                            std::vector<SaleLineRecord>{SaleLine("som", "Offerta", 100), CancelledLine("001"),
                                                        SaleLine("SOM", "Offerta", 200)}}) {
    SCOPED_TRACE(lines.size());
    WriteDay(kToday, lines);
    // Screen counts from the first key kept in reads; without clearing them, the second round
    // would look at the pages of the first.
    keys.reads.clear();
    OnScreen("{Enter}xx");
    EXPECT_EQ(Screen(1), Page({}, "Premere un tasto"));
    EXPECT_EQ(Screen(2), Page({}, "Totale Incassi: 0"));
  }
}

TEST_F(SalesByProductTest, PagesOfTwentyTwoProducts) {
  std::vector<std::string> all;
  for (int i = 0; i < 23; ++i) {
    all.push_back(ProductRow(Code(i), "Prodotto " + std::to_string(i), "1", FormatThousands(1000 + i)));
  }
  const std::vector<std::string> first(all.begin(), all.begin() + 22);
  {
    SCOPED_TRACE("22 products: a last page with nothing but the heading");
    WriteDay(kToday, Products(22));
    // Three keys after the date: one for the full page, one for the page with only the heading,
    // one for the total.
    OnScreen("{Enter}xxx");
    EXPECT_EQ(Screen(1), Page(first, "Premere un tasto"));
    EXPECT_EQ(Screen(2), Page({}, "Premere un tasto"));
    // 22 x 1,000 plus 0 + 1 + ... + 21 = 231; the 23rd product below adds 1,022 and makes 23,253.
    EXPECT_EQ(Screen(3), Page({}, "Totale Incassi: 22,231"));
  }
  {
    SCOPED_TRACE("23 products: the 23rd alone on row 3");
    keys.reads.clear();
    WriteDay(kToday, Products(23));
    OnScreen("{Enter}xxx");
    EXPECT_EQ(Screen(1), Page(first, "Premere un tasto"));
    EXPECT_EQ(Screen(2), Page({all[22]}, "Premere un tasto"));
    EXPECT_EQ(Screen(3), Page({all[22]}, "Totale Incassi: 23,253"));
  }
}

TEST_F(SalesByProductTest, TakingsFillTheirColumnAndGrowPastIt) {
  // The last argument sets the line's amount by itself: 10,000 pieces at 1 lira carry 123,456,789,
  // so the report must add the stored amount and not price times quantity.
  WriteDay(kToday, {SaleLine("001", "Cena sociale", 12345678, 1), SaleLine("002", "Lotteria", 1, 10000, 123456789),
                    SaleLine("003", "Caff\x8A", 1, 1000, 1000)});
  OnScreen("{Enter}xx");
  const std::vector<std::string> rows = Screen(1);
  EXPECT_EQ(rows[2], Padded("001    Cena sociale                  1         12,345,678"));
  // Longer than its ten columns: whole, one column further on.
  EXPECT_EQ(rows[3], Padded("002    Lotteria                      10,000    123,456,789"));
  // Byte 0x8A of the sale line shows on the screen as è; the printed list keeps the byte as it is.
  EXPECT_EQ(rows[4], Padded("003    Caffè                         1,000          1,000"));
}

TEST_F(SalesByProductTest, ADayWithoutASalesFileIsSaidSoAndNothingIsMade) {
  RunUntilWaiting("01071995{Enter}", [&] { SalesByProduct(desk, ReportTo::kScreen); });
  // Over what is left of the date prompt.
  EXPECT_EQ(RowsOf(con.page(0), 9, 15),
            (std::vector<std::string>{
                Padded("               ╔══════════════════════════════════════════════╗"),
                Padded("         ╔═════║                                              ║══════╗"),
                Padded("         ║     ║ I dati relativi al 01-07-1995 non esistono!  ║      ║"),
                Padded("         ║ Inse║                                              ║995>  ║"),
                Padded("         ║     ║               premere un tasto               ║      ║"),
                Padded("         ╚═════║                                              ║══════╝"),
                Padded("               ╚══════════════════════════════════════════════╝"),
            }));
  // Unlike the daily takings, which leave an empty sales file for a day without one.
  EXPECT_FALSE(FileNameExists("010795.DAT"));
  EXPECT_FALSE(FileNameExists("010795.TMP"));
  EXPECT_FALSE(std::filesystem::exists(kPrinterFile));
}

TEST_F(SalesByProductTest, PrintedListByteForByte) {
  // Codes that differ only in letter case are one product, shown under the code met first: a10 has
  // 1 + 3 = 4 pieces and 6,000 lire. The order ignores case too, since by plain bytes B20 would
  // come before a10.
  WriteDay(kToday, {SaleLine("B20", "Caff\x8A", 1000, 2), SaleLine("a10", "Tortelli", 1500, 1),
                    SaleLine("SOM", "Offerta", 5000), SaleLine("A10", "TORTELLI", 1500, 3),
                    SaleLine("c30", "Cena sociale", 12345678, 1)});
  Printed();
  EXPECT_EQ(ReadFile(kPrinterFile),
            "Vendite del 24-06-1995\r\n"
            "\r\n"
            "Codice Descrizione               Quantit\x85         Incasso\r\n" +
                std::string(80, '-') +
                "\r\n"
                "a10    Tortelli                      4              6,000\r\n"
                "B20    Caff\x8A                         2              2,000\r\n"
                "c30    Cena sociale                  1         12,345,678\r\n"
                "Totale Incassi: 12,353,678\r\n");
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(SalesByProductTest, WorkTableHoldsTheRowsWhileTheListIsShown) {
  WriteDay(kToday, {SaleLine("002", "Vino", 2000), SaleLine("001", "Tortelli", 1500, 2, 3000),
                    SaleLine("001", "Tortelli di zucca", 1600, 1, 1600)});
  std::vector<ProductSalesRecord> rows;
  keys.on_key = [&](const std::string&) {
    // Reads the table once, at the first key that finds it on disk. Without the check on rows, the
    // next key would append the same products again.
    if (!rows.empty() || !FileNameExists("240695.TMP")) return;
    Table table("240695.TMP", kWorkTableName, ProductSalesLayout());
    table.SelectIndex(kWorkTableIndex);
    for (; !table.Eof(); table.MoveNext()) rows.push_back(ProductSalesFromRow(table.Retrieve()));
  };
  OnScreen("{Enter}xx");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].codice.View(), "001");
  EXPECT_EQ(rows[0].art.codice.View(), "001");
  // Description and price stay those of the first line of 001, while quantity and takings add up:
  // 2 + 1 = 3 and 3,000 + 1,600 = 4,600.
  EXPECT_EQ(rows[0].art.descrizione.Trimmed(), "Tortelli");
  EXPECT_EQ(rows[0].art.prezzo, 1500);
  EXPECT_EQ(rows[0].quantv, 3);
  EXPECT_EQ(rows[0].incasso, 4600);
  EXPECT_EQ(rows[0].percentuale, 0.0);
  EXPECT_EQ(rows[1].codice.View(), "002");
  EXPECT_EQ(rows[1].incasso, 2000);
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(SalesByProductTest, LeftoverWorkFileIsReplaced) {
  WriteDay(kToday, {SaleLine("001", "Tortelli", 1500)});
  // What a run cut off by a power cut may leave: not even a table file.
  WriteFile("240695.tmp", "rotto");
  // The leftover is no table and its name is in small letters, yet the list must come out as on a
  // clean disk.
  Printed();
  EXPECT_NE(ReadFile(kPrinterFile).find("001    Tortelli                      1              1,500\r\n"),
            std::string::npos);
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(SalesByProductTest, PrinterNotReadyLeavesNoWorkFileBehind) {
  WriteDay(kToday, {SaleLine("001", "Tortelli", 1500)});
  // A print queue that is not reading its pipe is a printer switched off.
  ASSERT_EQ(::mkfifo("CODA.PRN", 0600), 0);
  desk.config.printer_name.Set("CODA.PRN");
  UseFakeTrap();
  bool table_there = false;
  // Looks for the table at the moment the printer fails. Without this, the last check would also
  // pass if the table had never been made.
  fake_trap.on_call = [&] { table_there = FileNameExists("240695.TMP"); };
  keys.Type("{Enter}");
  EXPECT_THROW(SalesByProduct(desk, ReportTo::kPrinter), ProgramEnd);
  ASSERT_EQ(fake_trap.numbers.size(), 1u);
  EXPECT_TRUE(IsDeviceNotReady(fake_trap.numbers[0]));
  EXPECT_TRUE(table_there);
  EXPECT_FALSE(FileNameExists("240695.TMP"));
}

TEST_F(SalesByProductTest, DiskNotReadyWhileTheWorkTableIsMadeRepeatsIt) {
  WriteDay(kToday, {SaleLine("002", "Vino", 2000), SaleLine("001", "Tortelli", 1500, 2, 3000)});
  testing::FailingVfs disk;
  Printed();
  const std::string healthy = ReadFile(kPrinterFile);
  // Kept as a copy, since the runs below use the same disk object and its count moves with them.
  const int operations = disk.operations;
  // With no operation counted the loop would not run and the test would prove nothing.
  ASSERT_GT(operations, 0);
  // R answered in the retry box every time.
  UseFakeTrap();
  fake_trap.retries_left = 1000;
  DeviceTrapScope scope(desk.retry, fake_trap);
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("disk operation " + std::to_string(k) + " of " + std::to_string(operations));
    disk.Reset();
    disk.fail_at = {k};
    // Removes the last listing, so that a run which printed nothing cannot pass on the text of the
    // run before.
    std::filesystem::remove(kPrinterFile);
    Printed();
    EXPECT_EQ(ReadFile(kPrinterFile), healthy);
    EXPECT_FALSE(FileNameExists("240695.TMP"));
  }
  // One failure a round, each reported to the trap once and as a device error; a second report in
  // some round would make the list longer.
  EXPECT_EQ(fake_trap.numbers, std::vector<int>(static_cast<std::size_t>(operations), failure::kDeviceIo));
}

}  // namespace
}  // namespace quilop
