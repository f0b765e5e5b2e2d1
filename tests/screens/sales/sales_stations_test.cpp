// The kitchen and the bar: each station gets a ticket of its own lines when
// a receipt is closed with 999, nothing for a line deleted or a receipt
// deleted, the retry box naming the station when its printer is off; and a
// product's portions for the day run out with the box "Esaurito".
#include <filesystem>
#include <string>
#include <vector>

#include "platform/printer/printer.h"
#include "platform/storage/files.h"
#include "records/stations.h"
#include "screens/sales/sales_fixture.h"
#include "support/fake_printers.h"

namespace quilop::testing {
namespace {

constexpr char kKitchenFile[] = "CUCINA.TXT";
constexpr char kBarFile[] = "BAR.TXT";

class SalesStationsTest : public SalesTest {
 protected:
  SalesStationsTest() {
    Stations({{"CUCINA", kKitchenFile}, {"BAR", kBarFile}});
    // B20 to the kitchen, A10 to the bar, C30 to no station.
    Products({{"B20", {"CUCINA", std::nullopt}}, {"A10", {"BAR", std::nullopt}}});
  }
  static void Stations(const std::vector<Station>& stations) { WriteStations(stations); }
  static void Products(const ProductStations& products) { WriteProductStations(products); }

  // A ticket on a plain printer of receipt n, operator 007, at 18:30.
  static std::string Ticket(const std::string& station, int receipt, const std::vector<std::string>& lines,
                            bool copy = false) {
    const std::string till = std::filesystem::current_path().filename().string();
    const std::string rule(30, '-');
    std::string out = "Sagra di prova\r\nReparto " + station + "\r\n";
    if (copy) out += "*** COPIA ***\r\n";
    out += "Scontrino N. " + std::to_string(receipt) + "\r\nOre 18:30  Cassa " + till + "  Op. 007\r\n" + rule +
           "\r\n";
    for (const std::string& l : lines) out += l + "\r\n";
    return out + rule + "\r\n\r\n\r\n\r\n";
  }
};

TEST_F(SalesStationsTest, EachStationGetsExactlyItsOwnLinesAndTheCustomerTheWholeReceipt) {
  Sell("B20{Enter}A10{Enter}2{Enter}B20{Enter}C30{Enter}SOM{Enter}Offerta{Enter}500{Enter}999{Enter}{Enter}{None}");
  EXPECT_EQ(ReadFile(kKitchenFile), Ticket("CUCINA", 1, {" 1 x Panino con salamella", " 2 x Panino con salamella"}));
  EXPECT_EQ(ReadFile(kBarFile), Ticket("BAR", 1, {" 1 x Birra media"}));
  EXPECT_EQ(Printed(), ReceiptBody(0, " 1",
                                   {"Panino con salamell  1   5,000", "Birra media          1   1,500",
                                    "Panino con salamell  2  10,000", "Caff\x8a" "                1   1,000",
                                    "Offerta              1     500"},
                                   "18,000"));
}

TEST_F(SalesStationsTest, ALineDeletedWithF7AndAReceiptDeletedWithF10NeverReachAStation) {
  // Receipt 1: the panino deleted before closing; receipt 2 deleted whole;
  // receipt 2 again, the bar only.
  Sell("B20{Enter}A10{Enter}{Up}{Up}{F7}999{Enter}{Enter}{None}"
       "B20{Enter}A10{Enter}{F10}S{None}"
       "A10{Enter}999{Enter}{Enter}{None}");
  EXPECT_FALSE(FileExists(kKitchenFile));  // never opened: nothing ever went to the kitchen
  EXPECT_EQ(moments.at(0).printed, ReceiptBody(0, " 1", {"Birra media          1   1,500"}, "1,500"));
  EXPECT_EQ(ReadFile(kBarFile), Ticket("BAR", 1, {" 1 x Birra media"}) + Ticket("BAR", 2, {" 1 x Birra media"}));
}

TEST_F(SalesStationsTest, OnAnEscPosStationTheNumberIsBigAndTheLinesDoubleHeight) {
  Stations({{"CUCINA", std::string(kKitchenFile) + ",escpos,cut"}});
  Sell("B20{Enter}999{Enter}{Enter}{None}");
  const std::string till = std::filesystem::current_path().filename().string();
  const std::string rule(30, '-');
  const std::string normal("\x1b!\x00", 3);
  EXPECT_EQ(ReadFile(kKitchenFile), std::string("\x1b@\x1bt\x00", 5) + "Sagra di prova\r\nReparto CUCINA\r\n" +
                                        "\x1b!\x30Scontrino N. 1" + normal + "\r\nOre 18:30  Cassa " + till +
                                        "  Op. 007\r\n" + rule + "\r\n\x1b!\x10 1 x Panino con salamella" + normal +
                                        "\r\n" + rule + "\r\n\r\n\r\n\r\n" + std::string(kPaperCutBytes));
}

TEST_F(SalesStationsTest, F5PrintsTheStationTicketsAgainMarkedAsCopies) {
  Sell("B20{Enter}A10{Enter}999{Enter}{Enter}{None}{F5}{None}");
  EXPECT_EQ(ReadFile(kKitchenFile), Ticket("CUCINA", 1, {" 1 x Panino con salamella"}) +
                                        Ticket("CUCINA", 1, {" 1 x Panino con salamella"}, true));
  EXPECT_EQ(ReadFile(kBarFile), Ticket("BAR", 1, {" 1 x Birra media"}) + Ticket("BAR", 1, {" 1 x Birra media"}, true));
}

TEST_F(SalesStationsTest, AStationPrinterSwitchedOffGetsTheBoxNamingItAndRPrintsTheTicketOnce) {
  FakeNetworkPrinter bar;
  bar.SwitchOff();
  Stations({{"CUCINA", kKitchenFile}, {"BAR", bar.Name()}});
  at_moment = [&](std::size_t m) {
    if (m == 0) bar.SwitchOn();
  };
  Sell("A10{Enter}B20{Enter}999{Enter}{Enter}{None}R{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "La stampante del reparto BAR non è pronta"));
  EXPECT_TRUE(PageShows(moments.at(0).page, "Riprovare o Uscire senza stampare il biglietto? (R/U)"));
  // The receipt and the kitchen were not held up by the bar.
  EXPECT_EQ(moments.at(0).counter, " 1 \r\n");
  EXPECT_FALSE(moments.at(0).printed.empty());
  EXPECT_FALSE(PageShows(moments.at(1).page, "non è pronta"));
  bar.WaitFor(Ticket("BAR", 1, {" 1 x Birra media"}));
  EXPECT_EQ(ReadFile(kKitchenFile), Ticket("CUCINA", 1, {" 1 x Panino con salamella"}));
}

TEST_F(SalesStationsTest, UInAStationBoxLeavesThatTicketUnprintedAndTheReceiptClosed) {
  FakeNetworkPrinter bar;
  bar.SwitchOff();
  Stations({{"BAR", bar.Name()}, {"CUCINA", kKitchenFile}});
  Sell("A10{Enter}B20{Enter}999{Enter}{Enter}{None}U{None}C30{Enter}{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "La stampante del reparto BAR non è pronta"));
  EXPECT_EQ(ReadFile(kKitchenFile), Ticket("CUCINA", 1, {" 1 x Panino con salamella"}));
  EXPECT_TRUE(PageShows(moments.at(1).page, "Scontrino  2"));  // the sale goes on
  EXPECT_EQ(ReadFile(kCounterFile), " 1 \r\n");
  EXPECT_EQ(bar.Received(), "");
}

// A REPARTI.TXT written by hand may name anything: a desk file or the
// receipts' own file is never opened, and the station gets the box.
TEST_F(SalesStationsTest, AStationNamingADeskFileOrTheReceiptsFileIsNeverOpened) {
  WriteFile("USERS.DAT", "users");
  Stations({{"CUCINA", "users.dat"}, {"BAR", "./stampa.txt"}});
  Sell("A10{Enter}B20{Enter}999{Enter}{Enter}{None}U{None}U{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "La stampante del reparto CUCINA non è pronta"));
  EXPECT_TRUE(PageShows(moments.at(1).page, "La stampante del reparto BAR non è pronta"));
  EXPECT_FALSE(PageShows(moments.at(2).page, "non è pronta"));
  EXPECT_EQ(ReadFile("USERS.DAT"), "users");
  EXPECT_EQ(Printed(), moments.at(0).printed);  // the receipt alone
}

TEST_F(SalesStationsTest, ADeskWithoutStationsPrintsNoTicket) {
  std::filesystem::remove(kStationsFile);
  Sell("B20{Enter}999{Enter}{Enter}{None}");
  EXPECT_FALSE(FileExists(kKitchenFile));
  EXPECT_FALSE(Printed().empty());
}

class SalesPortionsTest : public SalesStationsTest {};

TEST_F(SalesPortionsTest, TwoPortionsSellTwiceTheThirdIsRefusedAndF7GivesOneBack) {
  Products({{"B20", {"CUCINA", 2}}});
  Sell("B20{Enter}B20{Enter}{None}B20{Enter}{None}{Enter}{None}{Up}{F7}B20{Enter}{None}B20{Enter}{None}{Enter}");
  EXPECT_EQ(moments.at(0).day.size(), 2u * 45);
  EXPECT_TRUE(PageShows(moments.at(1).page, "Esaurito"));
  EXPECT_EQ(moments.at(2).day, moments.at(0).day);  // nothing stored
  // F7 gave one back: it sells once more (into the slot F7 freed), and
  // then no more.
  EXPECT_FALSE(PageShows(moments.at(3).page, "Esaurito"));
  EXPECT_EQ(moments.at(3).day, moments.at(0).day);
  EXPECT_TRUE(PageShows(moments.at(4).page, "Esaurito"));
  EXPECT_EQ(DayBytes(), moments.at(0).day);
}

TEST_F(SalesPortionsTest, TheBoxSaysHowManyAreLeftAndClosedReceiptsAndF10Count) {
  Products({{"B20", {"", 3}}, {"A10", {"", 0}}});
  Sell("2{Enter}B20{Enter}999{Enter}{Enter}{None}"  // receipt 1: two of three
       "2{Enter}B20{Enter}{None}{Enter}"            // one left: two refused, says so
       "1{Enter}B20{Enter}{F10}S{None}"             // the last one, deleted: back
       "B20{Enter}{None}"                           // sells
       "A10{Enter}{None}{Enter}");                  // A10 is sold out
  EXPECT_TRUE(PageShows(moments.at(1).page, "Esaurito: ne resta 1"));
  EXPECT_EQ(moments.at(2).day.size(), 2u * 45);  // the deleted one a cancelled line
  EXPECT_FALSE(PageShows(moments.at(3).page, "Esaurito"));
  EXPECT_EQ(moments.at(3).day.size(), 3u * 45);
  EXPECT_TRUE(PageShows(moments.at(4).page, "Esaurito"));
  EXPECT_FALSE(PageShows(moments.at(4).page, "ne rest"));
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesPortionsTest, F3CannotRaiseALinePastThePortionsLeft) {
  Products({{"B20", {"", 2}}});
  Sell("B20{Enter}{Up}{F3}5{Enter}{None}{Enter}{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "Esaurito: ne resta 1"));
  EXPECT_EQ(DayBytes(), SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000));
}

TEST_F(SalesPortionsTest, TheDaysOwnLinesCountWhenTheScreenIsOpenedAgain) {
  Products({{"B20", {"", 1}}});
  WriteFile(kDayFile, SlotBytes(1, "B20", "Panino con salamella", 5000, 1, 5000) + CancelledSlot() +
                          SlotBytes(2, "b20", "Altro", 5000, 1, 5000));
  WriteFile(kCounterFile, " 2 \r\n");
  Sell("B20{Enter}{None}");
  EXPECT_TRUE(PageShows(moments.at(0).page, "Esaurito"));
}

}  // namespace
}  // namespace quilop::testing
