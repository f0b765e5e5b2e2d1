// The CUPS queue: a fake lp first on the PATH stands in for the CUPS client.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/printer/printer.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop {
namespace {

class QueuePrinterTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FakeLp lp;
  testing::RecordingTrap trap;
};

TEST_F(QueuePrinterTest, EachPrintoutIsOneRawJobWithItsBytesExactly) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  Printer printer("lp:scontrini", trap, PrinterEnv::Real());
  printer.PrintLine("Scontrino N.  1");
  printer.PrintLine(every_byte);
  EXPECT_FALSE(lp.Ran());  // a job is handed over whole, at its end
  printer.EndPrintout();
  EXPECT_EQ(lp.Jobs(), std::vector<std::string>{"Scontrino N.  1\r\n" + every_byte + "\r\n"});
  printer.PrintLine("Scontrino N.  2");
  printer.Print("Grazie");
  printer.Close();
  EXPECT_EQ(lp.Jobs(), (std::vector<std::string>{"Scontrino N.  1\r\n" + every_byte + "\r\n",
                                                 "Scontrino N.  2\r\nGrazie\r\n"}));
  EXPECT_EQ(lp.Arguments(1), "-d\nscontrini\n-o\nraw\n");
  EXPECT_EQ(lp.Arguments(2), "-d\nscontrini\n-o\nraw\n");
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(QueuePrinterTest, CutComesAtTheEndOfEachJob) {
  Printer printer("lp:scontrini,cut", trap, PrinterEnv::Real());
  printer.PrintLine("1");
  printer.EndPrintout();
  printer.EndPrintout();  // an empty printout is no job
  printer.PrintLine("2");
  printer.Close();
  const std::string cut(kPaperCutBytes);
  EXPECT_EQ(lp.Jobs(), (std::vector<std::string>{"1\r\n" + cut, "2\r\n" + cut}));
}

TEST_F(QueuePrinterTest, JobRefusedIsHandedOverAgainWholeOnRetry) {
  lp.Refuse(true);
  std::string said;
  trap.on_call = [&] {
    // What lp said is in the failure, not on the desk's screen.
    try {
      throw;
    } catch (const Failure& f) {
      said = f.what();
    }
    lp.Refuse(false);  // the scheduler is started
  };
  Printer printer("lp:scontrini", trap, PrinterEnv::Real());
  printer.PrintLine("riga 1");
  printer.PrintLine("riga 2");
  printer.Close();
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  EXPECT_NE(said.find("Scheduler Not Responding"), std::string::npos) << said;
  EXPECT_EQ(lp.Jobs(), std::vector<std::string>{"riga 1\r\nriga 2\r\n"});
}

TEST_F(QueuePrinterTest, NoLpInstalledIsAPrinterNotReady) {
  ::setenv("PATH", folder.path().c_str(), 1);  // nothing called lp there
  std::string said;
  trap.on_call = [&] {
    try {
      throw;
    } catch (const Failure& f) {
      said = f.what();
    }
    throw ProgramEnd{};  // U
  };
  Printer printer("lp:scontrini", trap, PrinterEnv::Real());
  printer.PrintLine("riga");
  EXPECT_THROW(printer.Close(), ProgramEnd);
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceFault});
  EXPECT_NE(said.find("lp non si avvia: non esiste"), std::string::npos) << said;
}

TEST_F(QueuePrinterTest, QueueNameWithShellCharactersIsRefusedAndLpNeverRuns) {
  // Each of these, put to a shell, would run something of its own.
  for (const char* name : {"lp:x;touch PRESO", "lp:$(touch PRESO)", "lp:`touch PRESO`", "lp:x|touch",
                           "lp:x&&touch", "lp:x>PRESO", "lp:-oraw", "lp:x y"}) {
    EXPECT_EQ(testing::FailureNumber([&] {
                Printer printer(name, trap, PrinterEnv::Real());
                printer.PrintLine("riga");
                printer.Close();
              }),
              failure::kBadFileName)
        << name;
  }
  EXPECT_FALSE(lp.Ran());
  EXPECT_FALSE(std::filesystem::exists("PRESO"));
  EXPECT_TRUE(trap.numbers.empty());
}

// True once the process is gone or a zombie, waiting up to five seconds.
bool Ends(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    ::usleep(10'000);
  }
  return false;
}

// An lp that hangs, with a child of its own that would hang on after it
// (a filter, a helper it waits for): at the timeout the whole group goes.
TEST_F(QueuePrinterTest, AnLpThatHangsIsEndedWithEveryProcessItStarted) {
  const std::filesystem::path dir = folder.path() / "hanging-lp";
  std::filesystem::create_directory(dir);
  testing::WriteFile((dir / "lp").string(),
                     "#!/bin/sh\n"
                     "sleep 60 &\n"
                     "echo $! >\"$(dirname \"$0\")/child\"\n"
                     "echo $$ >\"$(dirname \"$0\")/lp\".pid\n"
                     "sleep 60\n");
  std::filesystem::permissions(dir / "lp", std::filesystem::perms::owner_all);
  ::setenv("PATH", (dir.string() + ":" + std::getenv("PATH")).c_str(), 1);
  trap.on_call = [] { throw ProgramEnd{}; };  // U
  Printer printer("lp:scontrini", trap, PrinterEnv::Real());
  printer.SetDeviceTimeout(1000);
  printer.PrintLine("riga");
  EXPECT_THROW(printer.Close(), ProgramEnd);
  EXPECT_EQ(trap.numbers, std::vector<int>{failure::kDeviceTimeout});
  const pid_t lp_pid = std::stoi(testing::ReadFile((dir / "lp.pid").string()));
  const pid_t child = std::stoi(testing::ReadFile((dir / "child").string()));
  EXPECT_TRUE(Ends(lp_pid));
  EXPECT_TRUE(Ends(child)) << "lp's child " << child << " lives on";
  ::kill(child, SIGKILL);  // not left behind even when the test fails
}

TEST_F(QueuePrinterTest, PrintoutCutShortByAFailureIsNoJob) {
  {
    Printer printer("lp:scontrini", trap, PrinterEnv::Real());
    printer.PrintLine("mezzo scontrino");
  }  // unwound without Close, as when the program ends on a failure
  EXPECT_FALSE(lp.Ran());
}

}  // namespace
}  // namespace quilop
