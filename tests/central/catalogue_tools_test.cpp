// quilop-central load and quilop-import --central, run as the organiser
// runs them on the office PC.
#include <gtest/gtest.h>

#include "festival_fixture.h"

namespace quilop {
namespace {

// Table calls of the tests ask nobody when a disk is not ready.
Retry no_trap_;

using testing::Product;
using testing::Ran;
using testing::Shell;
using testing::WriteFile;

std::string Bin(const std::string& program) { return std::string(QUILOP_BINARY_DIR) + "/" + program; }

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so l'oca becomes 'l'\''oca'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

class CatalogueTools : public testing::FestivalTest {
 protected:
  // Quoted so that the whole conninfo reaches the tool as one shell argument.
  std::string Admin() { return Quoted(testing::PgServer::Shared().AdminConninfo(db_)); }
  // The arguments go to the shell as they are, so callers quote paths themselves. 2>&1 puts error
  // messages into the output the tests search.
  Ran Central(const std::string& args) {
    return Shell(Bin("quilop-central") + " --conninfo " + Admin() + " " + args + " 2>&1");
  }
  Ran ImportCentral(const std::string& args) {
    return Shell(Bin("quilop-import") + " --central " + Admin() + " " + args + " 2>&1");
  }
  void PrepareFolder() {
    std::filesystem::create_directory(root_.path() / "prepared");
    // The two Make calls below name no folder, so this has to come before them.
    At here(root_.path() / "prepared");
    testing::MakeCatalogue({Product("BIR", "Birra media", 3000), Product("PAN", "Panino", 5000)});
    testing::MakeUsersTable({{"Supervisor", "capo", 2, "000"}});
  }
};

TEST_F(CatalogueTools, LoadTakesAPreparedFolderOnceAndAgainOnlyWithReplace) {
  PrepareFolder();
  const std::string folder = Quoted((root_.path() / "prepared").string());
  Ran r = Central("load " + folder);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("2 prodotti e 1 utenti"), std::string::npos) << r.output;
  Round(1);
  EXPECT_EQ(ProductsAt(1).size(), 2u);
  EXPECT_EQ(UsersAt(1).size(), 1u);

  // The same folder again without the option must fail, and the message must name --replace.
  r = Central("load " + folder);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("--replace"), std::string::npos) << r.output;
  r = Central("load --replace " + folder);
  EXPECT_EQ(r.status, 0) << r.output;

  // A folder whose catalogue breaks the code rules loads nothing.
  {
    At here(root_.path() / "prepared");
    Table t = OpenProductsTable(no_trap_);
    // "bir" differs from the folder's "BIR" only in letter case. The table takes the row; it is
    // the load that must refuse it as a code given twice.
    t.Insert(ProductToRow(Product("bir", "Birra piccola", 2000)));
  }
  // Read before the failing load, to show afterwards that the version did not move either. The
  // folder now holds three products, so a count still at 2 means none came in.
  const std::int64_t version = central::ServerVersions(admin_).products;
  r = Central("load --replace " + folder);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("due volte"), std::string::npos) << r.output;
  EXPECT_EQ(central::ServerVersions(admin_).products, version);
  EXPECT_EQ(central::FetchProducts(admin_).products.size(), 2u);
}

TEST_F(CatalogueTools, ImportCentralChecksTheWholeFileAndChangesAllOrNothing) {
  PrepareFolder();
  ASSERT_EQ(Central("load " + Quoted((root_.path() / "prepared").string())).status, 0);
  At here(root_.path());
  WriteFile("bad.csv", "CODICE;DESCRIZIONE;PREZZO\r\nVIN;Vino;2000\r\n999;Chiusura;1\r\n");
  Ran r = ImportCentral("catalogue bad.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("riga 3"), std::string::npos) << r.output;
  EXPECT_EQ(central::FetchProducts(admin_).products.size(), 2u);

  // VIN is new, while bir matches the stored BIR despite its case and changes its price from 3000
  // to 3500: 1 new, 1 changed, three products in all.
  WriteFile("good.csv", "CODICE;DESCRIZIONE;PREZZO\r\nVIN;Vino;2000\r\nbir;Birra media;3500\r\n");
  r = ImportCentral("catalogue good.csv");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("1 nuovi, 1 cambiati"), std::string::npos) << r.output;
  Round(2);
  const std::vector<ProductRecord> at_dolci = ProductsAt(2);
  ASSERT_EQ(at_dolci.size(), 3u);
  // The changed product is expected with the code as the file spells it. PAN, absent from the
  // file, is not removed, which leaves VIN at index 2.
  EXPECT_EQ(at_dolci[0], Product("bir", "Birra media", 3500));
  EXPECT_EQ(at_dolci[2], Product("VIN", "Vino", 2000));

  // Importing the same file twice is a success that changes nothing, not an error.
  r = ImportCentral("catalogue good.csv");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("nulla da cambiare"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace quilop
