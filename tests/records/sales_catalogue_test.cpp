#include "records/sales_catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "support/record_fixture.h"

namespace quilop {
namespace {

using testing::Product;

// What the sales screen found before the catalogue was kept in memory: a
// seek-equal on "Codice", the product it lands on.
std::optional<ProductRecord> Sought(std::string_view code) {
  Table table = OpenProductsTable(testing::NoRetry());
  table.SelectIndex(kCodeIndex);
  table.SeekEqual(std::string(code));
  if (!table.HasCurrent()) return std::nullopt;
  return ProductFromRow(table.Retrieve());
}

std::optional<ProductRecord> Found(const SalesCatalogue& catalogue, std::string_view code) {
  const ProductRecord* p = catalogue.Find(code);
  return p ? std::optional<ProductRecord>(*p) : std::nullopt;
}

// The file's times an hour back, so its stamp is not a recent one.
void Age(const char* name) {
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ResolveName(name).c_str(), old, 0), 0);
}

class SalesCatalogueTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

// Every code a cashier could type finds what the seek found: letter case
// folded for a to z only, the first stored of equal codes (whatever their
// case), blanks as characters, codes beyond ASCII as they are.
TEST_F(SalesCatalogueTest, FindsWhatTheSeekOnCodiceFound) {
  const std::string e_acute = "é"_cp, E_acute = "É"_cp;
  testing::MakeCatalogue({Product("a10", "PRIMO", 1), Product("A10", "SECONDO", 2), Product("B20", "ACQUA", 3),
                          Product(" 12", "BLANK", 4), Product("b20", "ALTRA", 5), Product("C" + e_acute + "1", "E", 6),
                          Product("D" + E_acute + "1", "EE", 7), Product("Z9 ", "CORTO", 8),
                          Product("A10", "TERZO", 9)});
  SalesCatalogue catalogue(testing::NoRetry());
  EXPECT_FALSE(catalogue.Empty());
  const std::vector<std::string> codes = {"a10", "A10", "B20", "b20", " 12", "12 ", "C" + e_acute + "1",
                                          "C" + E_acute + "1", "c" + e_acute + "1", "D" + E_acute + "1",
                                          "D" + e_acute + "1", "Z9", "z9 ", "Z9 ", "999", "XYZ", "   ", "A1",
                                          "a100"};
  for (const std::string& code : codes) {
    SCOPED_TRACE("code '" + code + "'");
    EXPECT_EQ(Found(catalogue, code), Sought(code));
  }
  // The first stored of the folded code, not the one of the same case.
  EXPECT_EQ(catalogue.Find("A10")->descrizione.Trimmed(), "PRIMO");
  EXPECT_EQ(catalogue.Find("B20")->descrizione.Trimmed(), "ACQUA");
}

TEST_F(SalesCatalogueTest, AnEmptyCatalogueFindsNothing) {
  testing::MakeCatalogue({});
  SalesCatalogue catalogue(testing::NoRetry());
  EXPECT_TRUE(catalogue.Empty());
  EXPECT_EQ(catalogue.Find("A10"), nullptr);
}

// Between receipts: an unchanged file is not read again; a change, or a
// copy put in its place, is read at the next look; a file gone leaves the
// catalogue as it was read.
TEST_F(SalesCatalogueTest, ReadsTheFileAgainOnlyWhenItChanged) {
  testing::MakeCatalogue({Product("A10", "ACQUA", 1000)});
  Age(kProductsFile);
  SalesCatalogue catalogue(testing::NoRetry());
  EXPECT_FALSE(catalogue.ReloadIfChanged());
  EXPECT_EQ(catalogue.Find("B20"), nullptr);

  {
    Table table = OpenProductsTable(testing::NoRetry());
    table.Insert(ProductToRow(Product("B20", "VINO", 3000)));
  }
  EXPECT_TRUE(catalogue.ReloadIfChanged());
  ASSERT_NE(catalogue.Find("B20"), nullptr);
  EXPECT_EQ(catalogue.Find("B20")->prezzo, 3000);

  // Read 1.9 seconds after a change: once more when the two seconds are
  // over, then no more.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t then_ns =
      static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - 1'900'000'000;
  const timespec almost[2] = {now, {static_cast<time_t>(then_ns / 1'000'000'000), then_ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ResolveName(kProductsFile).c_str(), almost, 0), 0);
  EXPECT_TRUE(catalogue.ReloadIfChanged());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(catalogue.ReloadIfChanged());
  EXPECT_FALSE(catalogue.ReloadIfChanged());

  // Another catalogue renamed into the file's place.
  ASSERT_EQ(::mkdir("other", 0755), 0);
  ASSERT_EQ(::chdir("other"), 0);
  testing::MakeCatalogue({Product("C30", "PANE", 500)});
  ASSERT_EQ(::chdir(".."), 0);
  // Read soon after the change: not again until the file's clock has
  // moved on, then once more.
  EXPECT_FALSE(catalogue.ReloadIfChanged());
  Age(kProductsFile);
  EXPECT_TRUE(catalogue.ReloadIfChanged());  // the times changed
  EXPECT_FALSE(catalogue.ReloadIfChanged());
  ReplaceFile("other/ARTICLE.DAT", kProductsFile);
  EXPECT_TRUE(catalogue.ReloadIfChanged());
  EXPECT_EQ(catalogue.Find("A10"), nullptr);
  ASSERT_NE(catalogue.Find("C30"), nullptr);

  RemoveFile(kProductsFile);
  EXPECT_FALSE(catalogue.ReloadIfChanged());
  EXPECT_NE(catalogue.Find("C30"), nullptr);
  EXPECT_FALSE(FileNameExists(kProductsFile));
  catalogue.Close();
}

}  // namespace
}  // namespace quilop
