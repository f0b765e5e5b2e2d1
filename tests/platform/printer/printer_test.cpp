#include "platform/printer/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/cp437.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

using FakeTrap = testing::RecordingTrap;

// A printer that fails on demand: a named pipe in the data folder. With no
// reader it is a printer switched off (opening it fails with ENXIO, writing
// with EPIPE); SwitchOn attaches a reader, Drain collects what was printed.
class PipePrinter {
 public:
  explicit PipePrinter(const char* name) : name_(name) {
    EXPECT_EQ(::mkfifo(name, 0600), 0);
  }
  ~PipePrinter() { SwitchOff(); }

  void SwitchOn() {
    ASSERT_LT(reader_, 0);
    reader_ = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void SwitchOff() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  // The printer's buffer, as small as the system allows.
  void ShrinkBuffer() { ASSERT_GT(::fcntl(reader_, F_SETPIPE_SZ, 4096), 0); }
  // Reads whatever is waiting and adds it to what was printed.
  void Drain() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader_, buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(n));
  }

  std::string printed;

 private:
  std::string name_;
  int reader_ = -1;
};

class PrinterTest : public ::testing::Test {
 protected:
  TempFolder folder;
  FakeTrap trap;
};

TEST_F(PrinterTest, SwitchedOffPrinterIsRetriedUntilItOpens) {
  PipePrinter device("PRN");
  trap.on_call = [&] { device.SwitchOn(); };
  Printer printer("prn", trap, PrinterEnv::Real());  // letter case ignored
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  printer.PrintLine("Scontrino n. 1");
  printer.Close();
  device.Drain();
  EXPECT_EQ(device.printed, "Scontrino n. 1\r\n");
}

TEST_F(PrinterTest, LineRefusedByAPrinterSwitchedOffIsSentAgainWhole) {
  PipePrinter device("PRN");
  device.SwitchOn();
  Printer printer("PRN", trap, PrinterEnv::Real());
  printer.PrintLine("riga 1");
  device.Drain();
  device.SwitchOff();
  trap.on_call = [&] { device.SwitchOn(); };
  printer.Print("riga ");
  printer.PrintLine("2");
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  printer.PrintLine("riga 3");
  printer.Close();
  device.Drain();
  EXPECT_EQ(device.printed, "riga 1\r\nriga 2\r\nriga 3\r\n");
  EXPECT_EQ(trap.numbers.size(), 1u);
}

TEST_F(PrinterTest, PrinterStuckHalfwayThroughALineGoesOnWithTheRest) {
  PipePrinter device("PRN");
  device.SwitchOn();
  device.ShrinkBuffer();
  Printer printer("PRN", trap, PrinterEnv::Real());
  printer.SetDeviceTimeout(20);
  // Each trap call empties the printer's buffer, as a printer that started
  // taking data again would; the line must come out once, in order.
  trap.on_call = [&] {
    device.Drain();
    // A channel that started the line over at each retry would never end.
    if (trap.numbers.size() > 100) throw ProgramEnd{};
  };
  std::string line;
  for (int i = 0; i < 10000; ++i) line += static_cast<char>('A' + i % 26);
  printer.PrintLine(line);
  printer.Close();
  device.Drain();
  EXPECT_EQ(device.printed, line + "\r\n");
  ASSERT_FALSE(trap.numbers.empty());
  for (int n : trap.numbers) EXPECT_EQ(n, failure::kDeviceTimeout);
}

TEST_F(PrinterTest, UnpluggedDeviceIsNotReadyAndNeverBecomesAFile) {
  const char* missing = "/dev/quilop-test-no-printer";
  ASSERT_FALSE(std::filesystem::exists(missing));
  trap.on_call = [&] {
    if (trap.numbers.size() == 2) throw ProgramEnd{};  // the user answers "U"
  };
  EXPECT_THROW(Printer(missing, trap, PrinterEnv::Real()), ProgramEnd);
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDeviceFault, failure::kDeviceFault}));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(PrinterTest, OtherFailuresPassThroughWithoutTheTrap) {
  std::filesystem::create_directory("CARTELLA");
  WriteFile("FILE", "x");
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {
      {"", failure::kBadFileName},
      {"   ", failure::kBadFileName},
      {"cartella", failure::kPathAccess},     // a folder is no printer
      {"FILE/STAMPA", failure::kPathNotFound},  // a path through a regular file
      {"NOFOLDER/STAMPA", failure::kFileNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureNumber([&] { Printer p(c.name, trap, PrinterEnv::Real()); }), c.number) << '"' << c.name << '"';
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(PrinterTest, FileIsReplacedAtOpeningAndHoldsCrLfLinesOfCodePage437) {
  WriteFile("STAMPA.TXT", "la stampa di ieri\r\n");
  std::string every_high_byte;
  for (int c = 128; c < 256; ++c) every_high_byte += static_cast<char>(c);
  {
    Printer printer("stampa.txt", trap, PrinterEnv::Real());
    printer.PrintLine("Caffè  1.500"_cp);
    printer.Print("a");
    printer.Print("b");
    printer.PrintLine();
    printer.PrintLine(every_high_byte);
    printer.Close();
  }
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "Caff\x8a  1.500\r\nab\r\n" + every_high_byte + "\r\n");
  EXPECT_FALSE(std::filesystem::exists("stampa.txt"));  // the existing spelling is kept

  Printer again("STAMPA.TXT", trap, PrinterEnv::Real());
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "");  // replaced as soon as it opens
  again.PrintLine("oggi");
  again.Close();
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "oggi\r\n");
}

TEST_F(PrinterTest, NewFileByAbsoluteName) {
  // The folder of the test has a long name: a short one that leads there.
  char link[] = "/tmp/qpXXXXXX";
  ASSERT_NE(::mkdtemp(link), nullptr);
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink(folder.path(), link);
  std::string name = std::string(link) + "/Nuova.prn";
  Printer printer(name, trap, PrinterEnv::Real());
  printer.PrintLine("x");
  printer.Close();
  std::filesystem::remove(link);
  EXPECT_EQ(ReadFile("Nuova.prn"), "x\r\n");
}

TEST_F(PrinterTest, TabToPadsOrStartsANewLine) {
  Printer printer("OUT", trap, PrinterEnv::Real());
  printer.Print("ab");
  printer.TabTo(5);  // blanks up to column 5
  printer.Print("c");
  printer.TabTo(5);  // already past it: the line goes out first
  printer.Print("d");
  printer.TabTo(6);  // exactly there: nothing to add
  printer.PrintLine("e");
  printer.TabTo(1);
  printer.PrintLine("f");
  EXPECT_EQ(FailureNumber([&] { printer.TabTo(0); }), failure::kIllegalCall);
  printer.Close();
  EXPECT_EQ(ReadFile("OUT"), "ab  c\r\n    de\r\nf\r\n");
}

TEST_F(PrinterTest, CloseEndsTheUnfinishedLineAndRefusesMorePrinting) {
  {
    Printer printer("OUT", trap, PrinterEnv::Real());
    printer.Print("Grazie");
    printer.Close();
    printer.Close();  // a second close does nothing
    EXPECT_EQ(FailureNumber([&] { printer.Print("x"); }), failure::kBadFileNumber);
    EXPECT_EQ(FailureNumber([&] { printer.PrintLine("x"); }), failure::kBadFileNumber);
  }
  EXPECT_EQ(ReadFile("OUT"), "Grazie\r\n");
  {
    Printer printer("OUT2", trap, PrinterEnv::Real());
    printer.Print("senza Close");
  }
  EXPECT_EQ(ReadFile("OUT2"), "senza Close\r\n");
}

TEST_F(PrinterTest, CutOptionEndsEachPrintoutWithFeedAndCut) {
  const std::string cut(kPaperCutBytes);
  ASSERT_EQ(cut, std::string("\x1d\x56\x42\x00", 4));  // GS V 66 0
  {
    Printer printer("STAMPA.TXT,cut", trap, PrinterEnv::Real());
    printer.PrintLine("Scontrino 1");
    printer.Print("Grazie");
    printer.EndPrintout();  // ends the unfinished line first
    printer.EndPrintout();  // nothing printed since: no second cut
    printer.PrintLine("Scontrino 2");
    printer.Close();  // the last printout is ended by Close
  }
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "Scontrino 1\r\nGrazie\r\n" + cut + "Scontrino 2\r\n" + cut);
  {
    Printer printer("STAMPA.TXT , CUT", trap, PrinterEnv::Real());  // blanks and letter case do not matter
    printer.Close();                           // nothing printed, nothing cut
  }
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "");
  {
    Printer printer("STAMPA.TXT", trap, PrinterEnv::Real());
    printer.PrintLine("Scontrino 3");
    printer.EndPrintout();
    printer.Close();
  }
  EXPECT_EQ(ReadFile("STAMPA.TXT"), "Scontrino 3\r\n");  // without the option, the lines alone
}

TEST_F(PrinterTest, MalformedOrTooLongNameOpensNothing) {
  const char* names[] = {
      "STAMPA.TXT,cutt",                   // an option misspelt
      "STAMPA.TXT,",                       // a comma and no option
      ",cut",                              // options and no printer
      "tcp:",                              // no address
      "tcp:127.0.0.1:99999",               // no such port
      "tcp:cassa:9100:1",                  // a colon too many
      "lp:coda;rm -rf .",                  // not a queue name
      "STAMPA-DELLA-FESTA-DI-PAESE.TXT",   // 31 characters
      "lp:scontrini-della-cassa-1,cut",    // 30: fits, but the next one does not
      "lp:scontrini-della-cassa-12,cut",
  };
  for (const char* name : names) {
    bool fits = std::string_view(name) == "lp:scontrini-della-cassa-1,cut";
    try {
      Printer printer(name, trap, PrinterEnv::Real());
      EXPECT_TRUE(fits) << name;
    } catch (const Failure& f) {
      EXPECT_FALSE(fits) << name;
      EXPECT_EQ(f.number(), failure::kBadFileName) << name;
      EXPECT_GT(std::string(f.what()).size(), 20u) << name;  // a sentence, not a number
    }
  }
  EXPECT_TRUE(trap.numbers.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a printer file was made";
}

// A printer device answering the status lines the test sets: the pipe
// printer, asked like a parallel or USB printer.
class PrinterStatusTest : public PrinterTest {
 protected:
  PrinterStatusTest() : device("PRN") { device.SwitchOn(); }
  PipePrinter device;
  testing::FakePrinterStatus status;
};

TEST_F(PrinterStatusTest, PrinterOutOfPaperIsNotReadyBeforeTheFirstLine) {
  struct Case {
    int lines;
    int number;
  };
  const Case cases[] = {
      {lp_status::kSelected | lp_status::kNoError | lp_status::kPaperOut, failure::kDeviceFault},
      {lp_status::kNoError, failure::kDeviceFault},   // off line
      {lp_status::kSelected, failure::kDeviceIo},     // in error
      {lp_status::kPaperOut, failure::kDeviceFault},  // all three
  };
  for (const Case& c : cases) {
    trap.numbers.clear();
    status.status = c.lines;
    std::string printed_at_the_box = "?";
    trap.on_call = [&] {
      device.Drain();
      printed_at_the_box = device.printed;
      status.status = testing::FakePrinterStatus::kReady;  // paper put in
    };
    device.printed.clear();
    Printer printer("PRN", trap, status);
    printer.PrintLine("Scontrino");
    printer.PrintLine("Totale");
    printer.Close();
    device.Drain();
    EXPECT_EQ(trap.numbers, std::vector<int>{c.number}) << c.lines;
    EXPECT_EQ(printed_at_the_box, "") << c.lines;  // the box came before the receipt
    EXPECT_EQ(device.printed, "Scontrino\r\nTotale\r\n") << c.lines;
  }
}

TEST_F(PrinterStatusTest, StatusIsReadOnceBeforeEachPrintoutUnlessTheNameSaysNot) {
  {
    Printer printer("PRN", trap, status);
    EXPECT_EQ(status.reads, 0);  // opening is not printing
    printer.PrintLine("1");
    printer.PrintLine("2");
    printer.EndPrintout();
    printer.PrintLine("3");
    printer.Close();
    EXPECT_EQ(status.reads, 2);
  }
  status.reads = 0;
  status.status = lp_status::kPaperOut;  // a printer that says so wrongly
  Printer printer("PRN,nostatus", trap, status);
  printer.PrintLine("4");
  printer.Close();
  EXPECT_EQ(status.reads, 0);
  EXPECT_TRUE(trap.numbers.empty());
  device.Drain();
  EXPECT_EQ(device.printed, "1\r\n2\r\n3\r\n4\r\n");
}

TEST_F(PrinterTest, OnlyPrinterDevicesHaveStatusLines) {
  WriteFile("FILE", "");
  for (const char* name : {"FILE", "/dev/null"}) {
    int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PrinterEnv::Real().DeviceStatus(fd), std::nullopt) << name;
    ::close(fd);
  }
}

}  // namespace
}  // namespace quilop
