/*
 * Plays keys into the product archive and compares the list it prints, which lands in a file of
 * the test's folder. The catalogue is set up before each test, and the archive runs until it
 * leaves on Esc, waits for a key or is ended by the trap.
 */
#include <sys/stat.h>

#include <string>

#include "platform/cp437.h"
#include "screens/products/archive.h"
#include "screens/products/archive_fixture.h"

namespace quilop {
namespace {

using testing::Product;

class ArchivePrintTest : public testing::ProductsTest {
 protected:
  void SetUp() override {
    // Stored in neither order, with a lower-case code, an accented letter, and a zero and a
    // negative price to format.
    Catalogue({Product("B20", "Caffè"_cp, 1234567), Product("A10", "ZUPPA", 1500),
               Product("c30", "acqua", 0), Product("D40", "PANE", -250)});
  }
};

TEST_F(ArchivePrintTest, ListInTheCodeOrder) {
  // End first moves to the last product, so a list that starts at A10 shows that printing does not
  // begin from the current one. The lower-case c30 falls between B20 and D40 because the order
  // ignores case.
  RunToEnd("{End}{AltS}{Enter}{Esc}");
  EXPECT_EQ(testing::ReadFile(kPrinterFile),
            "Lista prodotti\r\n"
            "--------------\r\n"
            "A10 ZUPPA                     1,500\r\n"
            "B20 Caff\x8A                     1,234,567\r\n"
            "c30 acqua                     0\r\n"
            "D40 PANE                      -250\r\n");
  EXPECT_EQ(fake_trap.numbers, std::vector<int>{});
}

TEST_F(ArchivePrintTest, ListInTheDescriptionOrder) {
  RunToEnd("{AltO}{Right}{AltS}{Enter}{Esc}");
  EXPECT_EQ(testing::ReadFile(kPrinterFile),
            "Lista prodotti\r\n"
            "--------------\r\n"
            "c30 acqua                     0\r\n"
            "B20 Caff\x8A                     1,234,567\r\n"
            "D40 PANE                      -250\r\n"
            "A10 ZUPPA                     1,500\r\n");
}

TEST_F(ArchivePrintTest, PrintingEndsOnTheFirstProductOfTheOrder) {
  // End leaves the archive on ZUPPA, so seeing c30 afterwards is the work of the printing.
  RunUntilWaiting("{AltO}{End}{AltS}{Enter}");
  EXPECT_EQ(ShownCode(), "c30");
  // The position agrees with the screen: Right shows the second product.
  RunUntilWaiting("{AltO}{End}{AltS}{Enter}{Right}");
  EXPECT_EQ(ShownCode(), "B20");
  // Printing again replaces the list rather than adding to it.
  RunToEnd("{AltS}{Enter}{Esc}");
  const std::string list = testing::ReadFile(kPrinterFile);
  std::size_t lines = 0;
  for (std::size_t at = list.find("\r\n"); at != std::string::npos; at = list.find("\r\n", at + 2))
    ++lines;
  // Two heading lines and four products; a list added to the earlier ones would have more.
  EXPECT_EQ(lines, 6u);
}

TEST_F(ArchivePrintTest, PrinterNameLosesItsTrailingBlanksOnly) {
  // The blank inside the name has to stay, and the folder must exist before printing.
  desk.config.printer_name.Set("out/lista prodotti.txt   ");
  std::filesystem::create_directory("out");
  RunToEnd("{AltS}{Enter}{Esc}");
  EXPECT_EQ(testing::ReadFile("out/lista prodotti.txt").substr(0, 16), "Lista prodotti\r\n");
}

TEST_F(ArchivePrintTest, PrinterNotReadyGoesToTheTrapWithTheBoxInView) {
  // A print queue that is not reading its pipe is a printer switched off.
  ASSERT_EQ(::mkfifo("CODA.PRN", 0600), 0);
  desk.config.printer_name.Set("CODA.PRN");
  std::string seen;
  // Copied during the call, because the box is in view only while the printing is under way.
  fake_trap.on_call = [&] { seen = PageRow(keys.shown(), 12); };
  keys.Type("{AltS}{Enter}");
  // The script has no Esc: the archive is left by the exception once the trap has been called.
  EXPECT_THROW(ProductArchive(desk), ProgramEnd);
  ASSERT_EQ(fake_trap.numbers.size(), 1u);
  EXPECT_TRUE(IsDeviceNotReady(fake_trap.numbers[0])) << fake_trap.numbers[0];
  EXPECT_NE(seen.find("║ Stampa in corso, Attendere...  ║"), std::string::npos) << seen;
}

}  // namespace
}  // namespace quilop
