// The network printer: a listener on 127.0.0.1 stands in for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printer/printer.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FakeNetworkPrinter;

class NetworkPrinterTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::RecordingTrap trap;
};

// Lines of a list long enough to fill the printer's buffer many times over.
std::vector<std::string> LongList() {
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back("riga " + std::to_string(i) + std::string(40, 'A' + i % 26));
  return lines;
}

std::string AsPrinted(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST_F(NetworkPrinterTest, BytesArriveExactlyWithTheCutAfterEachPrintout) {
  FakeNetworkPrinter net;
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  Printer printer(net.Name(",cut"), trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino N.  1");
  printer.PrintLine(every_byte);
  printer.EndPrintout();  // returns once the printer has it all
  const std::string cut(kPaperCutBytes);
  net.Collect();
  EXPECT_EQ(net.Received(), "Scontrino N.  1\r\n" + every_byte + "\r\n" + cut);
  printer.PrintLine("Scontrino N.  2");
  printer.Close();
  net.Collect();
  EXPECT_EQ(net.connections, std::vector<std::string>{"Scontrino N.  1\r\n" + every_byte + "\r\n" + cut +
                                                      "Scontrino N.  2\r\n" + cut});
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(NetworkPrinterTest, PrinterSwitchedOffMidwayGoesOnFromTheLineThatFailed) {
  FakeNetworkPrinter net;
  Printer printer(net.Name(), trap, PrinterEnv::Real());
  printer.PrintLine("riga 1");
  printer.PrintLine("riga 2");
  net.WaitFor("riga 1\r\nriga 2\r\n");
  net.SwitchOff();
  // The first box: the connection dropped; R while the printer is still
  // off: refused; the printer is switched on before the next R.
  trap.on_call = [&] {
    if (trap.numbers.size() == 2) net.SwitchOn();
    if (trap.numbers.size() > 2) throw ProgramEnd{};
  };
  printer.PrintLine("riga 3");
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDeviceFault, failure::kDeviceFault}));
  printer.PrintLine("riga 4");
  printer.Close();
  net.Collect();
  EXPECT_EQ(net.connections, (std::vector<std::string>{"riga 1\r\nriga 2\r\n", "riga 3\r\nriga 4\r\n"}));
}

TEST_F(NetworkPrinterTest, PrinterOffWhenOpenedIsRetriedUntilItAnswers) {
  FakeNetworkPrinter net;
  net.SwitchOff();
  trap.on_call = [&] {
    if (trap.numbers.size() == 3) net.SwitchOn();
  };
  Printer printer(net.Name(), trap, PrinterEnv::Real());
  EXPECT_EQ(trap.numbers, std::vector<int>(3, failure::kDeviceFault));
  printer.PrintLine("Lista prodotti");
  printer.Close();
  net.Collect();
  EXPECT_EQ(net.Received(), "Lista prodotti\r\n");
}

TEST_F(NetworkPrinterTest, ConnectionClosedBetweenPrintoutsIsMadeAgainWithoutAsking) {
  // Many printers close a connection that stays idle a while.
  FakeNetworkPrinter net;
  Printer printer(net.Name(), trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino 1");
  printer.EndPrintout();
  net.SwitchOff();
  net.SwitchOn();
  printer.PrintLine("Scontrino 2");
  printer.Close();
  net.Collect();
  EXPECT_EQ(net.connections, (std::vector<std::string>{"Scontrino 1\r\n", "Scontrino 2\r\n"}));
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(NetworkPrinterTest, PrintoutEndsOnlyWhenThePrinterHasTakenAllOfIt) {
  // A printer out of paper: its buffer fills and it takes no more. Every
  // line is sent at once (the system holds them), so only the end of the
  // printout can tell; each box empties the buffer a little.
  FakeNetworkPrinter net(4096);
  Printer printer(net.Name(), trap, PrinterEnv::Real());
  printer.SetDeviceTimeout(20);
  trap.on_call = [&] {
    net.Collect();
    if (trap.numbers.size() > 1000) throw ProgramEnd{};  // it never got there
  };
  const std::vector<std::string> lines = LongList();
  for (const std::string& line : lines) printer.PrintLine(line);
  printer.Close();
  net.Collect();
  EXPECT_EQ(net.Received(), AsPrinted(lines));
  ASSERT_FALSE(trap.numbers.empty());
  for (int n : trap.numbers) EXPECT_EQ(n, failure::kDeviceTimeout);
}

TEST_F(NetworkPrinterTest, PrinterRestartedMidwaySendsWhatItNeverAcknowledgedOnce) {
  // The printer restarts with part of a long list in its buffer: that part
  // it had acknowledged, the rest goes again on the new connection, and
  // nothing comes twice.
  FakeNetworkPrinter net(4096);
  Printer printer(net.Name(), trap, PrinterEnv::Real());
  printer.SetDeviceTimeout(20);
  trap.on_call = [&] {
    // Full and silent for a while first, so every acknowledgement it owes
    // has gone out.
    if (trap.numbers.size() == 15) net.Restart();
    if (trap.numbers.size() > 15) net.Collect();
    if (trap.numbers.size() > 1000) throw ProgramEnd{};
  };
  const std::vector<std::string> lines = LongList();
  for (const std::string& line : lines) printer.PrintLine(line);
  printer.Close();
  net.Collect();
  ASSERT_EQ(net.connections.size(), 2u);
  EXPECT_GT(net.connections[0].size(), 0u);
  EXPECT_EQ(net.connections[0] + net.connections[1], AsPrinted(lines));
  EXPECT_EQ(trap.numbers[15], failure::kDeviceFault);  // the reset
}

}  // namespace
}  // namespace quilop
