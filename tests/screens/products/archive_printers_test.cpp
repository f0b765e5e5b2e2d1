// The product list on the kinds of printer a festival has: a network
// printer, a CUPS queue, a USB printer that runs out of paper; the printer
// box is the real one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/printer/printer.h"
#include "screens/products/archive.h"
#include "screens/products/archive_fixture.h"
#include "support/fake_printers.h"

namespace quilop {
namespace {

using testing::FrameAtKey;
using testing::PageShows;
using testing::Product;

constexpr char kList[] =
    "Lista prodotti\r\n"
    "--------------\r\n"
    "A10 ZUPPA                     1,500\r\n"
    "B20 PANE                      250\r\n";

class ArchivePrintersTest : public testing::ProductsTest {
 protected:
  void SetUp() override {
    Catalogue({Product("B20", "PANE", 250), Product("A10", "ZUPPA", 1500)});
    desk_trap.Use(trap);  // the printer box as the cashier sees it
  }
  // The index of the first key read while the printer box was up.
  std::size_t FirstKeyAtTheBox() const {
    for (std::size_t i = 0; i < keys.reads.size(); ++i)
      if (PageShows(keys.reads[i].second, "La stampante non è pronta")) return i;
    return keys.reads.size();
  }
};

TEST_F(ArchivePrintersTest, NetworkPrinterSwitchedOffShowsTheBoxAndROncePrintsTheListWhole) {
  testing::FakeNetworkPrinter net;
  net.SwitchOff();
  desk.config.printer_name.Set(net.Name(",cut"));
  std::string received_at_the_box = "?";
  keys.on_key = [&](const std::string& k) {
    if (k == "x") {
      net.Collect();
      received_at_the_box = net.Received();
    }
    if (k == "R") net.SwitchOn();
  };
  RunToEnd("{AltS}{Enter}xR{Esc}");  // x is no answer
  const std::size_t at = FirstKeyAtTheBox();
  ASSERT_LT(at, keys.reads.size());
  EXPECT_EQ(keys.reads[at].first, "x");
  EXPECT_TRUE(PageShows(FrameAtKey(keys, at), "Riprovare o Uscire? (R/U)"));
  EXPECT_EQ(received_at_the_box, "");
  net.Collect();
  EXPECT_EQ(net.connections, std::vector<std::string>{kList + std::string(kPaperCutBytes)});
  EXPECT_EQ(ShownCode(), "A10");
}

TEST_F(ArchivePrintersTest, EachListIsOneJobOfTheCupsQueue) {
  testing::FakeLp lp;
  desk.config.printer_name.Set("lp:scontrini");
  RunToEnd("{AltS}{Enter}{AltO}{AltS}{Enter}{Esc}");
  EXPECT_EQ(lp.Jobs(), (std::vector<std::string>{kList,
                                                 "Lista prodotti\r\n"
                                                 "--------------\r\n"
                                                 "B20 PANE                      250\r\n"
                                                 "A10 ZUPPA                     1,500\r\n"}));
  EXPECT_EQ(lp.Arguments(1), "-d\nscontrini\n-o\nraw\n");
}

TEST_F(ArchivePrintersTest, PrinterOutOfPaperShowsTheBoxBeforeTheListStarts) {
  // The pipe stands in for /dev/usb/lp0, its status lines for the printer's.
  ASSERT_EQ(::mkfifo("USBLP", 0600), 0);
  int reader = ::open("USBLP", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto printed = [&] {
    std::string paper;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) paper.append(buffer, static_cast<std::size_t>(n));
    return paper;
  };
  testing::FakePrinterStatus status;
  status.status = lp_status::kPaperOut;
  desk.printer_env = &status;
  desk.config.printer_name.Set("USBLP");
  std::string paper;
  keys.on_key = [&](const std::string& k) {
    if (k != "r") return;
    paper = printed();  // what came out before the paper was put in
    status.status = testing::FakePrinterStatus::kReady;
  };
  RunToEnd("{AltS}{Enter}r{Esc}");
  EXPECT_EQ(paper, "");
  EXPECT_LT(FirstKeyAtTheBox(), keys.reads.size());
  EXPECT_EQ(printed(), kList);
  ::close(reader);
}

}  // namespace
}  // namespace quilop
