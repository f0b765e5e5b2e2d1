/*
 * Writes day files with chosen sale lines, runs the CSV writers over them and parses the bytes
 * back into rows, so the tests compare field values and not quoting. WriteDay puts the day in
 * place, DayLines or ByProduct opens it again on each call, and Read collects and parses the
 * output, so WriteDay must come first. The later tests check how a day name becomes a full date
 * and how days are chosen and sorted for the list of days.
 */
#include "records/day_csv.h"

#include <sys/stat.h>
#include <utime.h>

#include <limits>
#include <string>
#include <vector>

#include "records/day_figures.h"
#include "records/day_files.h"
#include "support/sale_days.h"

namespace quilop {
namespace {

using testing::SaleLine;
using testing::WriteDay;
using Rows = std::vector<std::vector<std::string>>;

constexpr char kDay[] = "240695";
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class DayCsvTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;

  // What a writer makes, read back as rows.
  static Rows Read(char separator, const std::function<void(csv::Writer&)>& write) {
    // Flush comes before Parse because the writer may still hold bytes, and Parse needs the
    // writer's own separator or the fields would split in other places.
    std::string out;
    csv::Writer w(separator, [&out](std::string_view bytes) { out += bytes; });
    write(w);
    w.Flush();
    Rows rows;
    for (const csv::Record& r : csv::Parse(out, separator)) rows.push_back(r.fields);
    return rows;
  }
  static Rows DayLines(char separator = ',') {
    SlotFile day = OpenDaySalesFile(testing::NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    return Read(separator, [&](csv::Writer& w) { WriteDayLinesCsv(day, w); });
  }
  static Rows ByProduct() {
    SlotFile day = OpenDaySalesFile(testing::NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    return Read(',', [&](csv::Writer& w) { WriteSalesByProductCsv(day, w); });
  }
};

TEST_F(DayCsvTest, EveryLineOfTheDayWithItsKind) {
  SaleLineRecord changed_to_zero = SaleLine("001", "Tortelli", 1500, 0, 0, 2);
  // Byte 0x85 is à in code page 437 and must come out as UTF-8, C3 A0. The semicolon and the
  // quotes need CSV quoting, yet both separators must read back as the same rows.
  WriteDay(kDay, {SaleLine("001", "Tortelli di zucca", 1500, 3, 4500, 1), SaleLine("som", "Offerta; libera", 1000, 2, 1000, 1),
                  CancelledLine("002"), changed_to_zero, SaleLine("B01", "Bab\x85 \"al\" rum", 3500, 1, 3500, 3)});
  const Rows header = {{"RIGA", "SCONTRINO", "CODICE", "DESCRIZIONE", "PREZZO", "QUANTITA", "IMPORTO", "OPERATORE", "TIPO"}};
  Rows expected = header;
  expected.push_back({"1", "1", "001", "Tortelli di zucca", "1500", "3", "4500", "001", "prodotto"});
  expected.push_back({"2", "1", "som", "Offerta; libera", "1000", "2", "1000", "001", "libera"});
  // A cancelled line still takes row 3, so RIGA is the slot's place in the file; only the operator
  // is left of it.
  expected.push_back({"3", "0", "", "", "0", "0", "0", "002", "annullata"});
  // A line whose quantity was made 0 is still the product's.
  expected.push_back({"4", "2", "001", "Tortelli", "1500", "0", "0", "001", "prodotto"});
  expected.push_back({"5", "3", "B01", "Bab\xC3\xA0 \"al\" rum", "3500", "1", "3500", "001", "prodotto"});
  EXPECT_EQ(DayLines(','), expected);
  EXPECT_EQ(DayLines(';'), expected);

  WriteDay(kDay, {});
  EXPECT_EQ(DayLines(), header);
}

TEST_F(DayCsvTest, ManyProductsAndOperatorsMeetingInTheCacheStayApart) {
  // More distinct products than the cache has places: each row must still
  // carry its own line's texts.
  std::vector<SaleLineRecord> lines;
  // The code is P and at most two digits, so 9000 products share 100 codes and only description
  // and price tell them apart. For i = 1234 the code is P12, the receipt 1235 and the operator
  // 534.
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(i);
    SaleLineRecord line = SaleLine("P" + n.substr(0, 2), "Prodotto " + n, i, 1, i, i + 1);
    line.operator_code.Set(std::to_string(i % 700));
    lines.push_back(line);
  }
  // 7919 has no common factor with 9000, so this repeats each product once in scattered order: 0,
  // 7919, 6838 and so on.
  for (int i = 0; i < 9000; ++i) lines.push_back(lines[static_cast<std::size_t>((i * 7919) % 9000)]);
  WriteDay(kDay, lines);
  const Rows rows = DayLines();
  ASSERT_EQ(rows.size(), lines.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SaleLineRecord& l = lines[i];
    ASSERT_EQ(rows[i + 1], (std::vector<std::string>{std::to_string(i + 1), std::to_string(l.receipt_no),
                                                     l.product.codice.Trimmed(), l.product.descrizione.Trimmed(),
                                                     std::to_string(l.product.prezzo), "1",
                                                     std::to_string(l.amount), l.operator_code.Trimmed(),
                                                     "prodotto"}))
        << "row " << i + 1;
  }
}

TEST_F(DayCsvTest, SalesByProductAreTheReportsFiguresInItsOrder) {
  // "\x80" "01" is in two pieces because the hex escape would otherwise take in the digits after
  // it.
  WriteDay(kDay, {SaleLine("b01", "Birra", 3000, 2), SaleLine("001", "Panino", 1500, 2), SaleLine("SOM", "x", 99),
                  SaleLine("001", "Panino nuovo", 1600, 1, 1500), CancelledLine("002"),
                  SaleLine("\x80" "01", "\x80" "aff\x8a", 1000),  // Ç sorts after every ASCII code
                  SaleLine("B01", "Birra", 3000, 3), SaleLine("_1 ", "Sotto", 10), SaleLine("a01", "Acqua", 1000)});
  // Codes sort with a to z folded to capitals: the underscore, 0x5F, comes after B, 0x42, though
  // before b, 0x62. B01 is added to b01, 2 + 3 = 5, and 001 keeps its first description and price.
  // Free and cancelled lines are in neither the rows nor the total: 4500 + 1000 + 15000 + 10 +
  // 1000 = 21510.
  EXPECT_EQ(ByProduct(), (Rows{{"CODICE", "DESCRIZIONE", "PREZZO", "QUANTV", "INCASSO"},
                               {"001", "Panino", "1500", "3", "4500"},
                               {"a01", "Acqua", "1000", "1", "1000"},
                               {"b01", "Birra", "3000", "5", "15000"},
                               {"_1", "Sotto", "10", "1", "10"},
                               {"\xC3\x87" "01", "\xC3\x87" "aff\xC3\xA8", "1000", "1", "1000"},
                               {"", "Totale Incassi", "", "", "21510"}}));
  // An empty day still gets its total row, while the list of lines is then a header alone.
  WriteDay(kDay, {});
  EXPECT_EQ(ByProduct(), (Rows{{"CODICE", "DESCRIZIONE", "PREZZO", "QUANTV", "INCASSO"},
                               {"", "Totale Incassi", "", "", "0"}}));
}

TEST_F(DayCsvTest, SumsPastThirtyTwoBitsComeOutWhole) {
  WriteDay(kDay, std::vector<SaleLineRecord>(3, SaleLine("001", "Gran premio", kMax, 1, kMax)));
  const Rows rows = ByProduct();
  // Row 1 is the product, row 2 the total.
  EXPECT_EQ(rows[1][4], "6442450941");
  EXPECT_EQ(rows[2][4], "6442450941");
  const std::vector<DaySummary> days = DaysWithSales(testing::NoRetry(), FileEnv::Real());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].takings, 3LL * kMax);
}

TEST_F(DayCsvTest, DateOfADayNameTakesTheCenturyNearestItsFile) {
  // The year is the 19xx or 20xx one closer to the second argument: from 2025, 2074 is 49 years
  // off and 1974 is 51, while 2076 is 51 off and 1976 is 49.
  EXPECT_EQ(DayNameDate("240695", 2025), "24-06-1995");
  EXPECT_EQ(DayNameDate("050324", 2025), "05-03-2024");
  EXPECT_EQ(DayNameDate("050324", 1996), "05-03-2024");
  EXPECT_EQ(DayNameDate("050374", 2025), "05-03-2074");
  EXPECT_EQ(DayNameDate("050376", 2025), "05-03-1976");
  // The desk takes no year past 2078: the other century then.
  EXPECT_EQ(DayNameDate("240695", 2070), "24-06-1995");
  EXPECT_EQ(DayNameDate("290200", 2025), "29-02-2000");
  EXPECT_EQ(DayNameDate("290201", 2025), std::nullopt);  // no such day
  EXPECT_EQ(DayNameDate("320195", 2025), std::nullopt);
  EXPECT_EQ(DayNameDate("ARTICL", 2025), std::nullopt);
  EXPECT_EQ(DayNameDate("24069", 2025), std::nullopt);
}

TEST_F(DayCsvTest, TheCentralStoresDaysAreListedWithTheirDatesOldestFirst) {
  // As the store gives them, in no order; a name that is no date left out.
  const std::vector<CombinedDay> store = {{"010795", 1, 1, 1500}, {"ARTICL", 9, 9, 9}, {"240695", 3, 4, 6500},
                                          {"311299", 2, 2, 100},  {"320195", 5, 5, 5}, {"230695", 0, 0, 0}};
  // ARTICL and 320195, whose day is 32, are dropped; 230695 stays though all its figures are 0.
  const std::vector<DaySummary> days = CombinedDaySummaries(store, 2025);
  ASSERT_EQ(days.size(), 4u);
  // By date, not by name (010795 comes after 240695).
  const std::vector<std::string> dates = {days[0].date, days[1].date, days[2].date, days[3].date};
  EXPECT_EQ(dates, (std::vector<std::string>{"23-06-1995", "24-06-1995", "01-07-1995", "31-12-1999"}));
  EXPECT_EQ(days[1].day_name, "240695");
  EXPECT_EQ(days[1].receipts, 3);
  EXPECT_EQ(days[1].lines, 4);
  EXPECT_EQ(days[1].takings, 6500);
  // The century nearest the year given.
  EXPECT_EQ(CombinedDaySummaries({{"050374", 1, 1, 1}}, 2025).front().date, "05-03-2074");
  EXPECT_EQ(CombinedDaySummaries({{"050374", 1, 1, 1}}, 1990).front().date, "05-03-1974");
}

TEST_F(DayCsvTest, DaysWithSalesOneRowEachOldestFirst) {
  // Receipts 1, 2 and 3 give 3; five slots less the cancelled one give 4 lines; 1500 + 2000 + 3000
  // = 6500, without the free 700.
  WriteDay("240695", {SaleLine("001", "Panino", 1500, 1, 1500, 1), SaleLine("002", "Vino", 2000, 1, 2000, 1),
                      CancelledLine("001"), SaleLine("SOM", "Libera", 700, 1, 700, 2),
                      SaleLine("001", "Panino", 1500, 2, 3000, 3)},
           3);
  WriteDay("010795", {SaleLine("001", "Panino", 1500)}, 1);
  // This day and 250695 are both empty and differ only in the last argument: with 1 the day is
  // listed with zeros, with 0 it is left out.
  WriteDay("230695", {}, 1);                       // opened for sale, nothing sold
  WriteDay("250695", {}, 0);                       // made by the takings of a day without sales
  testing::WriteFile("ARTICLE.DAT", "");           // not a day
  testing::WriteFile("991395.DAT", "x");           // no date
  // The year from the files' time: 1995 is nearer to now than 2095 is
  // (until 2045), and nearest of all to a file written in 1995.
  for (const char* name : {"240695.DAT", "010795.DAT", "230695.DAT", "230695.NUM"}) {
    // The times are set after all the writing above, since a later write would bring the file's
    // time back to now.
    struct utimbuf t {804000000, 804000000};  // June 1995
    ::utime(name, &t);
  }
  Rows expected = {{"DATA", "SCONTRINI", "RIGHE", "INCASSI"},
                   {"23-06-1995", "0", "0", "0"},
                   {"24-06-1995", "3", "4", "6500"},
                   {"01-07-1995", "1", "1", "1500"}};
  EXPECT_EQ(Read(';', [](csv::Writer& w) { WriteDaysCsv(w, testing::NoRetry(), FileEnv::Real()); }), expected);
  // The takings are the daily takings' own.
  SlotFile day = OpenDaySalesFile(testing::NoRetry(), "240695", SlotFile::Mode::kReadOnly, FileEnv::Real());
  EXPECT_EQ(DayTakings(day), 6500);
}

}  // namespace
}  // namespace quilop
