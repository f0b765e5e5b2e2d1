/*
 * Checks the list of stations and the station and portions of each product, first in their own
 * text files, then in the catalogue spreadsheet. The parsers return the good entries together with
 * the problems they met, so the tests look at both sides. The spreadsheet tests share stations_,
 * against which the REPARTO column is matched; what ReadCatalogueCsv returns goes through
 * MergeProductStations, and what WriteCatalogueCsv writes is read back the same way.
 */
#include "records/stations.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "records/catalogue_csv.h"
#include "records/desk_files.h"
#include "records/products_table.h"
#include "support/record_fixture.h"

namespace quilop {
namespace {

using testing::Product;

class StationsTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(StationsTest, WrittenAndReadBackTheSameAndAMissingFileIsNoStation) {
  // These two come before the first write, while the folder is still empty.
  EXPECT_TRUE(ReadStations().stations.empty());
  EXPECT_TRUE(ReadProductStations().empty());
  const std::vector<Station> stations = {{"CUCINA", "tcp:127.0.0.1:9100,escpos,cut"}, {"Bar", "/dev/usb/lp1"}};
  WriteStations(stations);
  EXPECT_EQ(ReadStations().stations, stations);
  EXPECT_TRUE(ReadStations().problems.empty());
  // No portions and zero portions are different values: the first is written as an empty field,
  // the second as 0.
  const ProductStations products = {{"001", {"CUCINA", 40}}, {"a2 ", {"Bar", std::nullopt}}, {"003", {"", 0}}};
  WriteProductStations(products);
  EXPECT_EQ(ReadProductStations(), products);
  // The rows come out in code order, not in the order of the list above, and the blank that ends
  // "a2 " is kept.
  EXPECT_EQ(ReadWholeFile(kProductStationsFile), "001;CUCINA;40\r\n003;;0\r\na2 ;Bar;\r\n");
  // Neither may become a printer's file.
  EXPECT_TRUE(IsDeskFileName("reparti.txt"));
  EXPECT_TRUE(IsDeskFileName("PRODOTTI.TXT"));
  EXPECT_FALSE(IsDeskFileName("STAMPA.TXT"));
}

TEST_F(StationsTest, BadLinesOfAHandWrittenFileAreToldAndLeftOut) {
  struct Case {
    const char* line;
    const char* problem;  // "" for a good line
  };
  const Case cases[] = {
      {"CUCINA;CUCINA.TXT", ""},
      {"  BAR ; tcp:10.0.0.5  ", ""},
      {"# a comment", nullptr},
      {"", nullptr},
      {"PIZZERIA", "riga 5: manca il ;"},
      {";X.TXT", "riga 6: il nome del reparto è vuoto"},
      {"cucina;ALTRA.TXT", "riga 7: il reparto cucina c'è già"},
      {"UN NOME TROPPO LUNGO;X", "riga 8: il nome del reparto è più lungo di 15 caratteri"},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const StationsFile file = ParseStations(cp437::FromUtf8(text));
  EXPECT_EQ(file.stations, (std::vector<Station>{{"CUCINA", "CUCINA.TXT"}, {"BAR", "tcp:10.0.0.5"}}));
  std::vector<std::string> problems;
  // Back to UTF-8, the encoding of the messages in the table above.
  for (const std::string& p : file.problems) problems.push_back(cp437::ToUtf8(p));
  ASSERT_EQ(problems.size(), 4u);
  // rfind from position 0 asks whether the problem begins with the expected text, so more may
  // follow it. The first bad line is cases[4].
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(problems[i].rfind(cases[4 + i].problem, 0), 0u) << problems[i];
}

TEST_F(StationsTest, AStationFileSaysItsFormatAndTakesNoMoreThanNineStations) {
  std::string text;
  // Ten different names, so the one problem comes from the limit and not from a duplicate.
  for (int i = 1; i <= 10; ++i) text += "R" + std::to_string(i) + ";R" + std::to_string(i) + ".TXT\r\n";
  const StationsFile file = ParseStations(text);
  EXPECT_EQ(file.stations.size(), kMaxStations);
  EXPECT_EQ(file.problems.size(), 1u);
  EXPECT_EQ(StationsText({}).substr(0, 1), "#");
  // The text written for no stations begins with a comment, which the parser has to pass over
  // without complaint.
  EXPECT_TRUE(ParseStations(StationsText({})).problems.empty());
}

TEST_F(StationsTest, PortionsAreEmptyOrAWholeNumberFromZero) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::int32_t> value;
  };
  for (const Case& c : {Case{"", true, std::nullopt}, Case{" 12 ", true, 12}, Case{"0", true, 0},
                        Case{"99999", true, 99999}, Case{"100000", false, {}}, Case{"-1", false, {}},
                        Case{"1.5", false, {}}, Case{"tre", false, {}}}) {
    // Starts at 7 so that the empty text is seen to clear the value; starting from nullopt, a
    // function that left it alone would pass too.
    std::optional<std::int32_t> value = 7;
    EXPECT_EQ(PortionsFromText(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The spreadsheet's REPARTO and PORZIONI columns.
class CatalogueStationsTest : public StationsTest {
 protected:
  // One name is in mixed case, so that a result spelled Bar can be told from the BAR typed in the
  // spreadsheet.
  const std::vector<Station> stations_ = {{"CUCINA", "K.TXT"}, {"Bar", "B.TXT"}};
};

TEST_F(CatalogueStationsTest, ReadWithTheStationsAsREPARTISpellsThemAndBadOnesAreRowProblems) {
  const CatalogueFile file = ReadCatalogueCsv(
      "CODICE,DESCRIZIONE,PREZZO,REPARTO,PORZIONI\r\n001,Panino,5000,cucina,40\r\n002,Birra,3000,BAR,\r\n"
      "003,Acqua,1000,,0\r\n",
      stations_);
  ASSERT_TRUE(file.problems.empty());
  ASSERT_EQ(file.stations.size(), 3u);
  EXPECT_EQ(file.stations[0], (ProductStation{"CUCINA", 40}));
  EXPECT_EQ(file.stations[1], (ProductStation{"Bar", std::nullopt}));
  EXPECT_EQ(file.stations[2], (ProductStation{"", 0}));

  const CatalogueFile bad = ReadCatalogueCsv(
      "CODICE,DESCRIZIONE,PREZZO,REPARTO,PORZIONI\r\n001,Panino,5000,PIZZERIA,\r\n002,Birra,3000,,1.5\r\n", stations_);
  ASSERT_EQ(bad.problems.size(), 2u);
  EXPECT_EQ(bad.problems[0].line, 2);
  EXPECT_NE(bad.problems[0].why.find("non è tra i reparti di REPARTI.TXT"), std::string::npos);
  EXPECT_EQ(bad.problems[1].line, 3);
  EXPECT_NE(bad.problems[1].why.find("le porzioni"), std::string::npos);
}

TEST_F(CatalogueStationsTest, AnImportSetsWhatItsColumnsSayAndLeavesTheRest) {
  const ProductStations old = {{"001", {"CUCINA", 10}}, {"a02", {"Bar", std::nullopt}}, {"009", {"Bar", 5}}};
  // Only PORZIONI: the stations stay; a02 comes back as A02 in the
  // catalogue, and keeps its station under that code.
  const CatalogueFile portions =
      ReadCatalogueCsv("CODICE,DESCRIZIONE,PREZZO,PORZIONI\r\n001,Panino,5000,\r\nA02,Birra,3000,20\r\n", stations_);
  ASSERT_TRUE(portions.problems.empty());
  // The empty PORZIONI of 001 clears its 10, A02 gets 20 and keeps Bar, and 009, which is not in
  // the file, stays as it was.
  EXPECT_EQ(MergeProductStations(old, portions, false),
            (ProductStations{{"001", {"CUCINA", std::nullopt}}, {"A02", {"Bar", 20}}, {"009", {"Bar", 5}}}));
  // Replaced: the products not in the file lose theirs.
  EXPECT_EQ(MergeProductStations(old, portions, true),
            (ProductStations{{"001", {"CUCINA", std::nullopt}}, {"A02", {"Bar", 20}}}));
  // Neither column: nothing changes but what replace takes away.
  const CatalogueFile plain = ReadCatalogueCsv("CODICE,DESCRIZIONE,PREZZO\r\n001,Panino,5000\r\n");
  EXPECT_EQ(MergeProductStations(old, plain, false), old);
  // With no PORZIONI column 001 keeps its 10; a02 and 009 go because the file does not have them.
  EXPECT_EQ(MergeProductStations(old, plain, true), (ProductStations{{"001", {"CUCINA", 10}}}));
}

TEST_F(CatalogueStationsTest, TheExportWritesEachProductsStationAndPortions) {
  testing::MakeCatalogue({Product("001", "Panino", 5000), Product("002", "Birra", 3000)});
  std::string out;
  csv::Writer w(',', [&out](std::string_view bytes) { out += bytes; });
  Table products = OpenProductsTable(testing::NoRetry());
  WriteCatalogueCsv(products, w, {{"001", {"CUCINA", 0}}});
  // Flush hands over what the writer still holds, so it has to come before out is compared.
  w.Flush();
  EXPECT_EQ(out, "CODICE,DESCRIZIONE,PREZZO,REPARTO,PORZIONI\r\n001,Panino,5000,CUCINA,0\r\n002,Birra,3000,,\r\n");
  // And it reads back the same.
  const CatalogueFile again = ReadCatalogueCsv(out, stations_);
  ASSERT_TRUE(again.problems.empty());
  // 002 was written with both columns empty and so gets no entry at all.
  EXPECT_EQ(MergeProductStations({}, again, true), (ProductStations{{"001", {"CUCINA", 0}}}));
}

}  // namespace
}  // namespace quilop
