// The ESC/POS option (,escpos): the reset and code page at the start of each
// printout, the double width of ESC/POS, and the status asked with DLE EOT
// of a network or device printer before each printout and after its last
// line. Without the option not one byte changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/printer/printer.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::EscPosDevice;
using testing::EscPosNetworkPrinter;
using testing::EscPosStatus;

// The lengths are given for the strings here because two of them end in a zero byte, where
// construction from a plain literal would stop.
const std::string kStart("\x1b@\x1bt\x00", 5);
// Three requests of three bytes, differing in the last: 1, 2 and 4. The tests look for this block
// as a whole, so its size, nine, enters the lengths they wait for.
const std::string kAsk("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
const std::string kWide("\x1b!\x20", 3);
const std::string kNarrow("\x1b!\x00", 3);

class EscPosPrinterTest : public ::testing::Test {
 protected:
  // A receipt's last lines, in the printer's own double width.
  static void PrintTotal(Printer& printer) {
    printer.PrintLine("Birra media          1   1,500");
    printer.PrintLine("  Totale   " + std::string(printer.DoubleWidth().on) + "1,500");
    // The switch back to normal width is printed as a line of its own, which is why the expected
    // bytes have an otherwise empty line after the total.
    printer.PrintLine(printer.DoubleWidth().off);
  }
  testing::TempFolder folder;
  // Keeps the failure numbers in order and runs on_call, when set, before the printer tries again;
  // the tests use that moment to make the printer ready.
  testing::RecordingTrap trap;
};

TEST_F(EscPosPrinterTest, EachPrintoutStartsWithTheResetAndTheTotalIsWideTheEscPosWay) {
  {
    Printer printer("STAMPA.TXT,escpos,cut", trap, PrinterEnv::Real());
    PrintTotal(printer);
    // EndPrintout finishes the first receipt, with its cut, but leaves the printer usable: the
    // next PrintLine begins a new printout with its own start bytes, and Close ends that one with
    // a cut too.
    printer.EndPrintout();
    printer.PrintLine("Fine");
    printer.Close();
  }
  const std::string cut(kPaperCutBytes);
  EXPECT_EQ(testing::ReadFile("STAMPA.TXT"),
            kStart + "Birra media          1   1,500\r\n  Totale   " + kWide + "1,500\r\n" + kNarrow + "\r\n" + cut +
                kStart + "Fine\r\n" + cut);
  // A file has no status to tell: nothing is asked of it.
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(EscPosPrinterTest, WithoutTheOptionTheBytesAreTheDotMatrixOnes) {
  {
    Printer printer("STAMPA.TXT", trap, PrinterEnv::Real());
    PrintTotal(printer);
    printer.Close();
  }
  // The literal is split after \x0e because the 1 that follows is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(testing::ReadFile("STAMPA.TXT"),
            "Birra media          1   1,500\r\n  Totale   \x0e" "1,500\r\n\x14\r\n");
}

TEST_F(EscPosPrinterTest, ANetworkPrinterIsAskedBeforeTheFirstLineAndAfterTheLast) {
  EscPosNetworkPrinter net;
  Printer printer(net.Name(",escpos"), trap, PrinterEnv::Real());
  PrintTotal(printer);
  printer.EndPrintout();
  const std::string receipt = kStart + "Birra media          1   1,500\r\n  Totale   " + kWide + "1,500\r\n" +
                              kNarrow + "\r\n";
  EXPECT_EQ(net.Received(), kAsk + receipt + kAsk);
  printer.PrintLine("Scontrino 2");
  printer.Close();
  // Four blocks of questions in all, two for each printout, hence kAsk twice in a row between the
  // two receipts. The 13 is the length of "Scontrino 2" with its line end.
  EXPECT_EQ(net.WaitForSize(2 * (kAsk.size() * 2) + receipt.size() + kStart.size() + 13),
            kAsk + receipt + kAsk + kAsk + kStart + "Scontrino 2\r\n" + kAsk);
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(EscPosPrinterTest, PaperOutOrACoverOpenBringsTheBoxBeforeTheReceiptStarts) {
  for (const EscPosStatus& trouble : {EscPosStatus::PaperOut(), EscPosStatus::CoverOpen()}) {
    EscPosNetworkPrinter net;
    net.Set(trouble);
    trap.numbers.clear();
    // The question mark shows up in the check below if the trap is not called.
    std::string received_at_the_box = "?";
    trap.on_call = [&] {
      received_at_the_box = net.Received();
      net.Set(EscPosStatus::Ready());  // a new roll, the cover shut; then R
    };
    Printer printer(net.Name(",escpos"), trap, PrinterEnv::Real());
    printer.PrintLine("Scontrino 1");
    printer.EndPrintout();
    EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
    EXPECT_EQ(received_at_the_box, kAsk);  // not one byte of the receipt
    EXPECT_EQ(net.Received(), kAsk + kAsk + kStart + "Scontrino 1\r\n" + kAsk);
  }
}

TEST_F(EscPosPrinterTest, APrinterThatWentOffLineWithTheReceiptIsNotTakenAsHavingPrinted) {
  EscPosNetworkPrinter net;
  Printer printer(net.Name(",escpos"), trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino 1");
  // Waits until the receipt has arrived in full, so that the opened cover is met by the question
  // after the last line and not by the one before the first.
  net.WaitForSize(kAsk.size() + kStart.size() + 13);
  net.Set(EscPosStatus::CoverOpen());
  trap.on_call = [&] { net.Set(EscPosStatus::Ready()); };
  printer.EndPrintout();
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  // After R the receipt is not sent again: the printer has it; only asked.
  EXPECT_EQ(net.Received(), kAsk + kStart + "Scontrino 1\r\n" + kAsk + kAsk);
}

TEST_F(EscPosPrinterTest, NoAnswerOrAnAnswerNoEscPosPrinterGivesIsNotReady) {
  struct Case {
    bool mute;
    bool garble;
    int number;
  } cases[] = {{true, false, failure::kDeviceTimeout}, {false, true, failure::kDeviceIo}};
  for (const Case& c : cases) {
    EscPosNetworkPrinter net;
    net.Mute(c.mute);
    net.Garble(c.garble);
    trap.numbers.clear();
    trap.on_call = [&] {
      net.Mute(false);
      net.Garble(false);
    };
    Printer printer(net.Name(",escpos"), trap, PrinterEnv::Real());
    // Keeps the mute case short, as this bounds the wait for an answer before a timeout is
    // reported.
    printer.SetDeviceTimeout(300);
    printer.PrintLine("Scontrino 1");
    printer.Close();
    EXPECT_EQ(trap.numbers, std::vector<int>{c.number});
    // Three blocks of questions: the one that failed, its repeat after the trap, and the one that
    // Close brings after the last line.
    EXPECT_EQ(net.WaitForSize(3 * kAsk.size() + kStart.size() + 13), kAsk + kAsk + kStart + "Scontrino 1\r\n" + kAsk);
  }
}

TEST_F(EscPosPrinterTest, NoStatusSendsTheEscPosBytesWithoutAsking) {
  EscPosDevice device;
  if (device.Path().empty()) GTEST_SKIP() << "no pseudo terminal to stand in for the device";
  device.Mute(true);  // it would never answer
  Printer printer(device.Path() + ",escpos,nostatus", trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino 1");
  printer.Close();
  // With nothing asked, the 18 bytes of start and text are the entire stream; a question would
  // come first and shift them.
  EXPECT_EQ(device.WaitForSize(kStart.size() + 13), kStart + "Scontrino 1\r\n");
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(EscPosPrinterTest, ADevicePrinterIsAskedTheSameWayThroughItsNode) {
  EscPosDevice device;
  if (device.Path().empty()) GTEST_SKIP() << "no pseudo terminal to stand in for the device";
  device.Set(EscPosStatus::PaperOut());
  trap.on_call = [&] { device.Set(EscPosStatus::Ready()); };
  Printer printer(device.Path() + ",escpos", trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino 1");
  printer.EndPrintout();
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  // The same 45 bytes as over the network: 27 for the three blocks of questions, 5 for the start
  // and 13 for the line.
  EXPECT_EQ(device.WaitForSize(3 * kAsk.size() + kStart.size() + 13),
            kAsk + kAsk + kStart + "Scontrino 1\r\n" + kAsk);
  printer.Close();
}

}  // namespace
}  // namespace quilop
