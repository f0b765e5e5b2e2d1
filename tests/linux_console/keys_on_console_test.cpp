// What the desk receives from a real Linux console's keyboard: quilop-keys
// runs on tty1 of the test machine and prints the code of every key pressed
// on its PS/2 keyboard, read through the desk's own terminal mode and key
// decoder. Also what the console cannot tell apart by itself, and the lines
// of docs/keys.md that mend it, loaded into the machine from the document.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux_console/console_vm.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

struct KeyCase {
  const char* chord;  // QEMU's key names
  const char* codes;  // what quilop-keys prints
};

// The rows above the cursor, the last printed last.
std::vector<std::string> LastLines(const VmScreen& s, int count) {
  std::vector<std::string> lines;
  const std::vector<std::string> rows = s.Rows();
  for (int r = s.cursor_row - count; r < s.cursor_row; ++r) {
    if (r < 1) continue;
    std::string row = rows[r - 1];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    lines.push_back(row);
  }
  return lines;
}

// The fenced block of a document that holds needle.
std::string FencedBlock(const std::string& document, const std::string& needle) {
  std::ifstream in(ConsoleVm::SourceDir() / document);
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

class KeysOnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ConsoleVm::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // Boots with quilop-keys on tty1, after setup (run as root).
  void Boot(const std::string& setup) {
    ConsoleVm::Options options;
    options.programs = {ConsoleVm::BuildDir() / "quilop-keys", "/usr/bin/setleds",
                        "/usr/bin/loadkeys"};
    options.files = {{"/etc/quilop.map", FencedBlock("docs/keys.md", "string F100")}};
    options.setup_script = setup;
    options.tty1_script = "exec sh -c 'TERM=linux exec /bin/quilop-keys <>/dev/tty1 >&0 2>&1'\n";
    vm_ = std::make_unique<ConsoleVm>(options);
    ASSERT_TRUE(vm_->WaitFor("Tre Esc di fila")) << vm_->Screen().Text() << vm_->SerialLog();
  }
  // Presses each key and checks the code printed for it, and that nothing
  // else came between.
  void ExpectCodes(const std::vector<KeyCase>& cases) {
    std::string previous = LastLines(vm_->Screen(), 1).at(0);
    for (const KeyCase& k : cases) {
      SCOPED_TRACE(k.chord);
      ASSERT_NE(previous, k.codes) << "the table must not repeat a code in a row";
      vm_->Press(k.chord);
      VmScreen got;
      const bool printed = vm_->WaitUntil(
          [&](const VmScreen& s) {
            got = s;
            return LastLines(s, 1).at(0) == k.codes;
          },
          std::chrono::seconds(10));
      ASSERT_TRUE(printed) << "want " << k.codes << "\n" << got.Text();
      EXPECT_EQ(LastLines(got, 2).at(0), previous) << "more than one key came:\n" << got.Text();
      previous = k.codes;
    }
  }
  // Presses the keys while quilop-keys is stopped, as keys come in while
  // the desk is busy (printing, checking a password), then lets it read
  // them; the codes it printed for them.
  std::vector<std::string> TypedAhead(const std::vector<std::string>& chords) {
    EXPECT_EQ(vm_->Run("kill -STOP $(pidof quilop-keys)").first, 0);
    const auto numlock = [&] {
      const std::string state = vm_->State();
      const std::size_t at = state.find("kbled=");
      return (std::stoi(state.substr(at + 6)) & 2) != 0;  // LED_NUM
    };
    const bool numlock_before = numlock();
    for (const std::string& c : chords) vm_->Press(c);
    // NumLock after them: once its light has changed, QEMU has delivered
    // every key before it, and all are up again.
    vm_->Press("num_lock");
    for (int i = 0; i < 100 && numlock() == numlock_before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(numlock(), numlock_before);
    EXPECT_NE(vm_->State().find("shift=0\n"), std::string::npos) << vm_->State();
    EXPECT_EQ(vm_->Run("kill -CONT $(pidof quilop-keys)").first, 0);
    // F12 marks the end of what was typed ahead.
    vm_->Press("f12");
    VmScreen got;
    EXPECT_TRUE(vm_->WaitUntil([&](const VmScreen& s) {
      got = s;
      return LastLines(s, 1).at(0) == "0 134";
    })) << got.Text();
    std::vector<std::string> lines = LastLines(got, static_cast<int>(chords.size()) + 1);
    lines.pop_back();
    return lines;
  }
  TempFolder folder_;
  std::unique_ptr<ConsoleVm> vm_;
};

TEST_F(KeysOnConsole, EveryKeyTheDeskUsesArrivesWithItsCode) {
  // The kernel's own keymap, NumLock on as a till's boot sets it.
  ASSERT_NO_FATAL_FAILURE(Boot("setleds -D +num </dev/tty1\n"));
  ExpectCodes({{"ret", "13"},         {"ctrl-ret", "10"},      {"kp_enter", "13"},
               {"ctrl-kp_enter", "10"}, {"alt-ret", "0 28"},    {"backspace", "8"},
               {"ctrl-o", "15"},      {"esc", "27"},           {"up", "0 72"},
               {"down", "0 80"},      {"left", "0 75"},        {"right", "0 77"},
               {"home", "0 71"},      {"end", "0 79"},         {"pgup", "0 73"},
               {"pgdn", "0 81"},      {"insert", "0 82"},      {"delete", "0 83"},
               {"ctrl-insert", "0 146"}, {"ctrl-delete", "0 147"}, {"alt-insert", "0 146"},
               {"alt-delete", "0 147"}, {"f1", "0 59"},        {"f2", "0 60"},
               {"f3", "0 61"},        {"f4", "0 62"},          {"f5", "0 63"},
               {"f6", "0 64"},        {"f7", "0 65"},          {"f8", "0 66"},
               {"f9", "0 67"},        {"f10", "0 68"},         {"alt-o", "0 24"},
               {"alt-p", "0 25"},     {"alt-s", "0 31"},       {"alt-h", "0 35"},
               {"alt-m", "0 50"},     {"kp_0", "48"},          {"kp_1", "49"},
               {"kp_2", "50"},        {"kp_3", "51"},          {"kp_4", "52"},
               {"kp_5", "53"},        {"kp_6", "54"},          {"kp_7", "55"},
               {"kp_8", "56"},        {"kp_9", "57"},          {"kp_enter", "13"}});
}

TEST_F(KeysOnConsole, KeypadGivesDigitsOnceNumLockIsOn) {
  // The kernel starts with NumLock off: the keypad is a second set of
  // cursor keys until the boot line of docs/keys.md switches it on.
  ASSERT_NO_FATAL_FAILURE(Boot(""));
  ExpectCodes({{"kp_1", "0 79"}, {"kp_0", "0 82"}, {"kp_8", "0 72"}});
  const std::string line = "setleds -D +num </dev/tty1";
  ASSERT_NE(FencedBlock("docs/keys.md", line), "") << "the line is in docs/keys.md";
  ASSERT_EQ(vm_->Run(line).first, 0);
  ExpectCodes({{"kp_1", "49"}, {"kp_0", "48"}, {"kp_8", "56"}});
}

TEST_F(KeysOnConsole, KeysTypedAheadKeepTheirCtrlOnlyWithTheKeymap) {
  ASSERT_NO_FATAL_FAILURE(Boot(""));
  const std::vector<std::string> chords = {"ctrl-insert", "ctrl-delete", "ctrl-ret"};
  // The shift state is read when the desk takes the key: by then Ctrl is up.
  EXPECT_EQ(TypedAhead(chords), (std::vector<std::string>{"0 82", "0 83", "13"}));

  const std::string map = FencedBlock("docs/keys.md", "string F100");
  ASSERT_NE(map, "");
  const auto [status, output] = vm_->Run("loadkeys -C /dev/tty1 /etc/quilop.map");
  ASSERT_EQ(status, 0) << output;
  // With the keymap the bytes themselves say Ctrl.
  EXPECT_EQ(TypedAhead(chords), (std::vector<std::string>{"0 146", "0 147", "10"}));
  ExpectCodes({{"ctrl-insert", "0 146"}, {"alt-delete", "0 147"}, {"ctrl-kp_enter", "10"},
               {"alt-ret", "0 28"}, {"insert", "0 82"}, {"ret", "13"}, {"alt-insert", "0 146"},
               {"ctrl-delete", "0 147"}});
}

}  // namespace
}  // namespace quilop::testing
