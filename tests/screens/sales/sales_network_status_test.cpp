// The network status on the sales screen: row 24, ending in column 79,
// "Rete" and the lines waiting, from the shipper's record at every wait for
// a key; nothing for a till of no festival or with everything shipped.
#include <string>

#include "desk/network_status.h"
#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

class Shipping : public ShippingStateSource {
 public:
  ShippingState Read() override { return state; }
  ShippingState state{true, 0};
};

class SalesNetworkStatusTest : public SalesTest {
 protected:
  SalesNetworkStatusTest() { desk.shipping = &shipping; }
  Shipping shipping;
};

TEST_F(SalesNetworkStatusTest, Row24ShowsTheLinesWaitingAndTheRestOfTheScreenIsAsEver) {
  shipping.state = {true, 3};
  Sell("{None}");
  EXPECT_EQ(RowAt(0, 24), Padded(std::string(73, ' ') + "Rete 3"));
  EXPECT_EQ(Row(24), Padded(std::string(73, ' ') + "Rete 3"));
  EXPECT_EQ(PageForegrounds(con.page(0))[23], std::string(80, 'F'));  // bright white on black
  EXPECT_EQ(PageBackgrounds(con.page(0))[23], std::string(80, '0'));
  // The rows the screen draws are untouched.
  EXPECT_EQ(Row(23), Padded(""));
  EXPECT_EQ(Row(25), Padded("Tasto Fine-Uscita dalla vendita  F10-Elimina Scontrino"));
}

TEST_F(SalesNetworkStatusTest, TheCountFollowsTheRecordBetweenKeysWithoutABeep) {
  shipping.state = {true, 0};
  int key = 0;
  keys.on_key = [&](const std::string&) {
    // The shipper at work while the cashier types: the record says more
    // lines after the first receipt, then all shipped.
    ++key;
    if (key == 6) shipping.state = {true, 2};
    if (key == 12) shipping.state = {true, 0};
  };
  Sell("A10{Enter}999{Enter}{Enter}B20{Enter}A10{Enter}");
  // Every frame the cashier saw, in order: nothing, then Rete 2, then nothing.
  std::string seen;
  for (const auto& [k, page] : keys.reads) {
    const std::string status = PageRow(page, 24).substr(70, 9);
    if (seen.empty() || seen.substr(seen.rfind('|') + 1) != status) seen += "|" + status;
  }
  EXPECT_EQ(seen, "|         |   Rete 2|         ");
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesNetworkStatusTest, TheTillsConflictsShowInTheSameCellsWithTheLinesWaiting) {
  int key = 0;
  keys.on_key = [&](const std::string&) {
    // The shipper finds a conflict on the store while the cashier sells,
    // then ships the rest; the conflict stays until the office sees to it.
    ++key;
    if (key == 3) shipping.state = {true, 2, 1};
    if (key == 9) shipping.state = {true, 0, 1};
  };
  Sell("A10{Enter}999{Enter}{Enter}B20{Enter}A10{Enter}");
  std::string seen;
  for (const auto& [k, page] : keys.reads) {
    const std::string status = PageRow(page, 24).substr(59, 20);
    if (seen.empty() || seen.substr(seen.rfind('|') + 1) != status) seen += "|" + status;
  }
  EXPECT_EQ(seen, "|                    |  Conflitti 1 Rete 2|         Conflitti 1");
  EXPECT_EQ(Row(25), Padded("Tasto Fine-Uscita dalla vendita  F10-Elimina Scontrino"));
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(SalesNetworkStatusTest, ATillOfNoFestivalKeepsRow24Empty) {
  desk.shipping = nullptr;
  Sell("A10{Enter}");
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_FALSE(con.HasKeyWaitWatch());
  shipping.state = {false, 9};  // a record that says: no festival
  desk.shipping = &shipping;
  Sell("");
  EXPECT_EQ(Row(24), Padded(""));
}

TEST_F(SalesNetworkStatusTest, TheStatusIsGoneWithTheScreen) {
  shipping.state = {true, 4};
  SellAndLeave("{End}");
  EXPECT_FALSE(con.HasKeyWaitWatch());
}

}  // namespace
}  // namespace quilop::testing
