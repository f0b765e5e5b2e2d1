// PuTTY's keypad as it comes: the real PuTTY terminal (pterm) on a virtual X
// server, the keypad's keys pressed through the X server (XTEST, as a
// keyboard would), quilop-keys writing the code each key gives, and pterm's
// session log read back. With its default keyboard PuTTY sends the VT100's
// PF keys for the keypad's / * - in application mode, which the desk would
// read as F2, F3 (change the quantity) and F4.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

bool Installed(const char* program) { return Shell(std::string("command -v ") + program).status == 0; }

// Polls until done() holds, at most about ten seconds.
template <typename Done>
bool WaitUntil(Done&& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A process the test started in the background, ended by its id.
struct Background {
  pid_t pid = -1;
  ~Background() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

pid_t Start(const std::string& command) {
  const Ran r = Shell(command + " >/dev/null 2>&1 & echo $!");
  return r.status == 0 ? static_cast<pid_t>(std::atoi(r.output.c_str())) : -1;
}

// The lines of the session log after quilop-keys's own greeting, escape
// sequences and carriage returns left out.
std::vector<std::string> CodesLogged(const std::string& log) {
  std::vector<std::string> codes;
  const std::size_t start = log.find("three Esc to quit.");
  if (start == std::string::npos) return codes;
  std::string line;
  for (std::size_t i = log.find('\n', start) + 1; i < log.size(); ++i) {
    const char c = log[i];
    if (c == '\x1b') {
      // Esc > or Esc [ ... final byte
      if (i + 1 < log.size() && log[i + 1] == '[') {
        i += 2;
        while (i < log.size() && !(log[i] >= 0x40 && log[i] <= 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      codes.push_back(line);
      line.clear();
      continue;
    }
    line += c;
  }
  return codes;
}

TEST(PuttyKeypad, TheKeypadsSignsAndEnterArriveAsTheyAreInPterm) {
  for (const char* program : {"pterm", "Xvfb", "xdotool"})
    if (!Installed(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
  TempFolder folder;
  const fs::path here = folder.path();

  // A display of our own: Xvfb picks a free number and writes it out.
  Background xvfb;
  xvfb.pid = Start("Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>" + Quoted((here / "display").string()));
  ASSERT_GT(xvfb.pid, 0);
  std::string display;
  ASSERT_TRUE(WaitUntil([&] {
    display = ReadAll(here / "display");
    return !display.empty() && display.back() == '\n';
  })) << "Xvfb gave no display";
  display = ":" + display.substr(0, display.size() - 1);
  const std::string env = "DISPLAY=" + display + " ";

  const fs::path log = here / "pterm.log";
  Background pterm;
  pterm.pid = Start(env + "pterm -geometry 80x25 -log " + Quoted(log.string()) + " -e " +
                    Quoted(TmuxSession::Program("quilop-keys").string()));
  ASSERT_GT(pterm.pid, 0);
  // quilop-keys is up once its greeting is logged, and has had PuTTY's
  // answer to its query once it has written what follows from it.
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(log).find("three Esc to quit.") != std::string::npos; }))
      << ReadAll(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // No window manager: the keyboard goes to the window under the pointer.
  const Ran window = Shell(env + "timeout 10 xdotool search --sync --onlyvisible --class pterm");
  ASSERT_EQ(window.status, 0) << window.output;
  const std::string id = window.output.substr(0, window.output.find('\n'));
  ASSERT_EQ(Shell(env + "xdotool mousemove --window " + id + " 20 20").status, 0);
  ASSERT_EQ(Shell(env + "xdotool key KP_Multiply KP_Subtract KP_Divide KP_Add KP_Enter").status, 0);
  ASSERT_EQ(Shell(env + "xdotool key Escape Escape Escape").status, 0);
  ASSERT_TRUE(WaitUntil([&] { return CodesLogged(ReadAll(log)).size() >= 8; })) << ReadAll(log);

  // * - / + as themselves, Enter as 13 (never F3, F4, F2 and a comma).
  const std::vector<std::string> codes = CodesLogged(ReadAll(log));
  EXPECT_EQ(codes, (std::vector<std::string>{"42", "45", "47", "43", "13", "27", "27", "27"})) << ReadAll(log);
}

}  // namespace
}  // namespace quilop::testing
