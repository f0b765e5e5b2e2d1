// docs/kiosk.md tried in the test machine: the getty line logs the desk's
// user in on tty1 by itself, the profile lines start the desk in its data
// folder, the keymap and NumLock lines run first, and the desk, not root
// but in group lp, prints on the parallel port and beeps on the speaker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "linux_console/console_vm.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

std::string Document(const std::string& name) {
  std::ifstream in(ConsoleVm::SourceDir() / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fenced block of a document that holds needle.
std::string FencedBlock(const std::string& document, const std::string& needle) {
  std::stringstream in(Document(document));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside && block.find(needle) != std::string::npos) return block;
      inside = !inside;
      block.clear();
      continue;
    }
    if (inside) block += line + "\n";
  }
  return "";
}

// The value of the systemd line "key=value" (the last one with it).
std::string ServiceValue(const std::string& unit, const std::string& key, bool last = true) {
  std::stringstream in(unit);
  std::string line, value;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0 && line.size() > key.size() + 1) {
      value = line.substr(key.size() + 1);
      if (!last) break;
    }
  return value;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

TEST(Kiosk, Tty1LogsTheCashierInAndStartsTheDeskWhichPrintsAndBeeps) {
  if (std::string why = ConsoleVm::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempFolder folder;
  const std::string command = "echo segreta | '" +
                              (ConsoleVm::BuildDir() / "quilop-init").string() +
                              "' --demo --festival 'Festa di prova' --printer /dev/lp0 data"
                              " >init.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile("init.out");

  const std::string unit = FencedBlock("docs/kiosk.md", "--autologin");
  const std::string profile = FencedBlock("docs/kiosk.md", "exec quilop");
  const std::string keymap = FencedBlock("docs/keys.md", "string F100");
  ASSERT_NE(unit, "");
  ASSERT_NE(profile, "");
  ASSERT_NE(keymap, "");
  // systemd's part: "-" (a failure is no error), %I the tty, $TERM linux.
  std::string getty = ServiceValue(unit, "ExecStart");
  ASSERT_EQ(getty.rfind("-/sbin/agetty", 0), 0u) << getty;
  getty = getty.substr(1);
  Replace(getty, "%I", "tty1");
  Replace(getty, "$TERM", "linux");
  std::string before;
  std::stringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ExecStartPre=", 0) == 0) before += line.substr(13) + "\n";

  ConsoleVm::Options options;
  options.data_dir = "data";
  options.programs = {"/sbin/agetty", "/usr/bin/loadkeys", "/usr/bin/setleds"};
  options.files = {{"/etc/quilop.map", keymap}, {"/home/cassa/.profile", profile}};
  // The user and the folder as step 1 makes them (quilop-init ran above).
  options.setup_script =
      "mkdir -p /srv && cp -a /data /srv/cassa\n"
      "chown -R cassa:cassa /srv/cassa /home/cassa\n" +
      before;
  options.tty1_script = "exec " + getty + "\n";
  ConsoleVm vm(options);

  ASSERT_TRUE(vm.WaitFor("Accesso al sistema")) << vm.Screen().Text() << vm.SerialLog();
  // The desk runs as the cashier's user, not as root.
  const std::string ps = vm.Run("ps -o user,args | grep '[q]uilop'").second;
  EXPECT_NE(ps.find("cassa"), std::string::npos) << ps;
  vm.Type("Supervisor");
  vm.Press("ret");
  ASSERT_TRUE(vm.WaitFor("tentativo #1")) << vm.Screen().Text();
  vm.Type("segreta");
  vm.Press("ret");
  ASSERT_TRUE(vm.WaitFor("Archivio prodotti")) << vm.Screen().Text();
  vm.Press("kp_2");  // NumLock is on
  ASSERT_TRUE(vm.WaitFor("Ordinamento per Codice")) << vm.Screen().Text();
  vm.Press("ctrl-insert");
  ASSERT_TRUE(vm.WaitFor("Nuovo prodotto")) << vm.Screen().Text();
  vm.Press("esc");
  ASSERT_TRUE(vm.WaitUntil([](const VmScreen& s) { return !s.Shows("Nuovo prodotto"); }));
  vm.Press("home");
  vm.Press("left");  // before the first product: the beep
  vm.Press("alt-s");
  ASSERT_TRUE(vm.WaitFor("iniziare la stampa")) << vm.Screen().Text();
  vm.Press("spc");
  ASSERT_TRUE(vm.WaitUntil([&](const VmScreen& s) {
    return !s.Shows("Stampa in corso") && !s.Shows("iniziare la stampa") &&
           ReadFile((vm.folder() / "printer.out").string()).find("Lista prodotti") !=
               std::string::npos;
  })) << vm.Screen().Text() << ReadFile((vm.folder() / "printer.out").string());
  vm.Press("esc");
  vm.Press("esc");
  ASSERT_TRUE(vm.WaitUntil([&](const VmScreen&) {
    return vm.Run("pidof quilop").first != 0;
  })) << vm.Screen().Text();
  vm.Stop();
  const std::string printed = ReadFile((vm.folder() / "printer.out").string());
  EXPECT_NE(printed.find("Lista prodotti\r\n--------------\r\n"), std::string::npos) << printed;
  const auto tones = SpeakerTones(vm.folder() / "speaker.wav");
  ASSERT_EQ(tones.size(), 2u) << ::testing::PrintToString(tones);
  EXPECT_NEAR(tones[0].first, 230, 12);
  EXPECT_NEAR(tones[1].first, 180, 10);
}

}  // namespace
}  // namespace quilop::testing
