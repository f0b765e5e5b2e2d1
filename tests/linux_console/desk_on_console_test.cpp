// The desk on a real Linux console: quilop boots on tty1 of a small virtual
// machine, keys are pressed on its PS/2 keyboard, and the console's own
// screen memory is compared, after every step, with the screen the model
// draws for the same keys (the same program on the scripted front end, in a
// copy of the same data folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desk/desk.h"
#include "desk/error_trap.h"
#include "program/program.h"
#include "linux_console/console_vm.h"
#include "platform/terminal/ansi_writer.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/scripted_front_end.h"
#include "platform/storage/table_store.h"
#include "records/user_record.h"
#include "records/users_table.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "segreta";

// One step a test takes: the keys pressed on the machine's keyboard and the
// same keys in the scripted front end's notation. vm holds chords by QEMU's
// names separated by blanks, or "=text" for text typed key by key.
struct Step {
  std::string vm;
  std::string model;
};

// The scripted front end, remembering the screen and cursor the program
// showed as it asked for each key: frames[n] is the screen after n keys.
class ModelFrontEnd : public ScriptedFrontEnd {
 public:
  using ScriptedFrontEnd::ScriptedFrontEnd;
  std::string ReadKey(int timeout_ms) override {
    VmScreen s;
    s.page = shown();
    s.cursor_row = shown_cursor().row;
    s.cursor_column = shown_cursor().column;
    s.cursor_shown = shown_cursor().visible;
    s.cursor_block = AnsiWriter::IsBlockCursor(shown_cursor().first_line, shown_cursor().last_line);
    frames.push_back(s);
    return ScriptedFrontEnd::ReadKey(timeout_ms);
  }
  std::vector<VmScreen> frames;
};

struct ModelRun {
  std::vector<VmScreen> frames;
  std::vector<std::pair<int, int>> tones;
  fs::path folder;  // the model's data folder afterwards
};

// Prepares data/ in the current folder as an installation would.
void InitialiseDataFolder(const std::string& extra_options = "") {
  fs::create_directories("data");
  const std::string command = "echo " + std::string(kPassword) + " | '" +
                              (ConsoleVm::BuildDir() / "quilop-init").string() +
                              "' --demo --festival 'Festa di prova' " + extra_options +
                              " data >init.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile("init.out");
  // A second supervisor, without a password, for the tests that only need
  // to be in.
  const fs::path back = fs::current_path();
  fs::current_path("data");
  {
    Table users = OpenUsersTable(testing::NoRetry());
    UserRecord capo;
    capo.name.Set("Capo");
    capo.code.Set("001");
    capo.access_level = kLevelSupervisor;
    users.Insert(UserToRow(capo));
  }
  fs::current_path(back);
}

// The same keys through the model, in a copy of data/.
ModelRun RunModel(const std::vector<Step>& steps) {
  ModelRun run;
  run.folder = fs::current_path() / "model";
  fs::copy("data", run.folder, fs::copy_options::recursive);
  std::string script;
  for (const Step& s : steps) script += s.model;
  const fs::path back = fs::current_path();
  fs::current_path(run.folder);
  {
    ModelFrontEnd keys(script);
    Console con(keys);
    FixedClock clock;
    ErrorTrap trap(con);
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    try {
      RunProgram(desk);
      keys.ReadKey(0);  // the screen it ended on
    } catch (const ScriptExhausted&) {
    }
    run.frames = keys.frames;
    run.tones = keys.tones();
  }
  fs::current_path(back);
  return run;
}

void Send(ConsoleVm& vm, const std::string& keys) {
  if (!keys.empty() && keys[0] == '=') {
    vm.Type(keys.substr(1));
    return;
  }
  std::size_t at = 0;
  while (at < keys.size()) {
    std::size_t end = keys.find(' ', at);
    if (end == std::string::npos) end = keys.size();
    if (end > at) vm.Press(keys.substr(at, end - at));
    at = end + 1;
  }
}

// Waits until the machine's screen is the model's; the differences when it
// never becomes so.
std::string WaitForModel(ConsoleVm& vm, const VmScreen& want) {
  VmScreen got;
  if (vm.WaitUntil([&](const VmScreen& s) {
        got = s;
        return ScreenDifferences(want, s).empty();
      }))
    return "";
  return ScreenDifferences(want, got) + "the console shows:\n" + got.Text();
}

// Presses every step on the machine and checks, after each, that tty1
// shows what the model showed after the same keys.
void PlayAndCompare(ConsoleVm& vm, const std::vector<Step>& steps, const ModelRun& model) {
  ASSERT_FALSE(model.frames.empty());
  std::string differences = WaitForModel(vm, model.frames[0]);
  ASSERT_EQ(differences, "") << "at the start";
  std::size_t keys = 0;
  for (const Step& step : steps) {
    Send(vm, step.vm);
    keys += ParseKeyScript(step.model).size();
    ASSERT_LT(keys, model.frames.size()) << "the model ended before " << step.model;
    differences = WaitForModel(vm, model.frames[keys]);
    ASSERT_EQ(differences, "") << "after " << step.vm << " (" << step.model << ")";
  }
}

// The supervisor, with the password: the key derivation behind it is slow
// on an emulated machine, so only the login test pays for it.
std::vector<Step> LoginWithPassword() {
  return {{"=Supervisor", "Supervisor"},
          {"ret", "{Enter}"},
          {std::string("=") + kPassword, kPassword},
          {"ret", "{Enter}"}};
}

// A supervisor without a password, whom InitialiseDataFolder adds.
std::vector<Step> Login() { return {{"=Capo", "Capo"}, {"ret", "{Enter}"}}; }

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DeskOnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ConsoleVm::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    InitialiseDataFolder();
  }
  // Boots the machine on data/ and plays the steps against the model.
  void Play(const std::vector<Step>& steps, ConsoleVm::Options options = {}) {
    model_ = RunModel(steps);
    options.data_dir = "data";
    vm_ = std::make_unique<ConsoleVm>(options);
    PlayAndCompare(*vm_, steps, model_);
  }
  TempFolder folder_;
  ModelRun model_;
  std::unique_ptr<ConsoleVm> vm_;
};

TEST_F(DeskOnConsole, LoginAndMainMenuLookAsTheModelHasThem) {
  // Every cell of every screen is compared, colours and cursor included:
  // the login dialogs, the password's stars, the main menu's bar.
  ASSERT_NO_FATAL_FAILURE(Play(Then(LoginWithPassword(), {{"down", "{Down}"}, {"down", "{Down}"},
                                              {"up", "{Up}"}})));
  // The bar stands on the second choice, in colours of its own.
  const VmScreen menu = vm_->Screen();
  const std::vector<std::string> rows = menu.Rows();
  int bar = 0, other = 0;
  for (int r = 1; r <= kRows; ++r) {
    if (rows[r - 1].find("Archivio prodotti") != std::string::npos) bar = r;
    if (rows[r - 1].find("Vendita ") != std::string::npos && other == 0) other = r;
  }
  ASSERT_TRUE(bar != 0 && other != 0) << menu.Text();
  EXPECT_NE(menu.page.at(bar, 30).attr, menu.page.at(other, 30).attr) << menu.Text();
}

TEST_F(DeskOnConsole, ArchiveMovesWithArrowsHomeAndEndAndBeepsAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Play(Then(Login(), {{"2", "2"},
                                              {"right", "{Right}"},
                                              {"right", "{Right}"},
                                              {"left", "{Left}"},
                                              {"end", "{End}"},
                                              {"right", "{Right}"},  // past the end: the beep
                                              {"home", "{Home}"},
                                              {"up down pgup pgdn", "{Up}{Down}{PgUp}{PgDn}"},
                                              {"f1 f2 f3 f4 f5", "{F1}{F2}{F3}{F4}{F5}"},
                                              {"f6 f7 f8 f9 f10", "{F6}{F7}{F8}{F9}{F10}"},
                                              {"right", "{Right}"},
                                              {"esc", "{Esc}"}})));
  ASSERT_EQ(model_.tones, (std::vector<std::pair<int, int>>{{230, 2}, {180, 5}}));
  // The beep went to the console's tone generator (KDMKTONE), not to the
  // bell (a single 750 Hz tone): the speaker played both pitches.
  vm_->Stop();
  const std::vector<std::pair<int, int>> tones = SpeakerTones(vm_->folder() / "speaker.wav");
  ASSERT_EQ(tones.size(), 2u) << ::testing::PrintToString(tones);
  EXPECT_NEAR(tones[0].first, 230, 12);
  EXPECT_NEAR(tones[0].second, 110, 40);
  EXPECT_NEAR(tones[1].first, 180, 10);
  EXPECT_NEAR(tones[1].second, 275, 60);
}

TEST_F(DeskOnConsole, ArchiveEditsWithCtrlInsAltMCtrlEnterAndCtrlDel) {
  // Ctrl+Ins, Ctrl+Del and Ctrl+Enter send the same bytes as Ins, Del and
  // Enter on the console: the desk tells them apart by the shift state.
  // Prices go in on the keypad, with NumLock on as a till has it.
  ConsoleVm::Options options;
  options.programs = {"/usr/bin/setleds"};
  options.setup_script = "setleds -D +num </dev/tty1\n";
  ASSERT_NO_FATAL_FAILURE(Play(
      Then(Login(), {{"kp_2", "2"},
                     {"ctrl-insert", "{CtrlIns}"},
                     {"=Z01", "Z01"},
                     {"kp_enter", "{Enter}"},
                     {"=Gnocco fritto", "Gnocco fritto"},
                     {"kp_enter", "{Enter}"},
                     {"kp_4 kp_5 kp_0 kp_0", "4500"},
                     {"ctrl-ret", "{CtrlEnter}"},
                     {"alt-m", "{AltM}"},
                     {"ret ret", "{Enter}{Enter}"},
                     {"backspace backspace kp_7 kp_8", "{Backspace}{Backspace}78"},
                     {"ctrl-kp_enter", "{CtrlEnter}"},
                     {"ctrl-delete", "{CtrlDel}"},
                     {"=s", "s"},
                     {"esc", "{Esc}"}}),
      options));
}

TEST_F(DeskOnConsole, ArchiveChangesOrderSearchesAndPrintsWithAltKeys) {
  ConsoleVm::Options options;
  options.programs = {"/usr/bin/setleds"};
  options.setup_script = "setleds -D +num </dev/tty1\n";
  ASSERT_NO_FATAL_FAILURE(Play(Then(Login(), {{"2", "2"},
                                              {"alt-o", "{AltO}"},
                                              {"right", "{Right}"},
                                              {"alt-o", "{AltO}"},
                                              {"alt-p", "{AltP}"},
                                              {"kp_0 kp_1 kp_5", "015"},
                                              {"kp_enter", "{Enter}"},
                                              {"alt-s", "{AltS}"},
                                              {"spc", " "},
                                              {"esc", "{Esc}"}}),
                               options));
  // The list went to the printer file exactly as the model printed it.
  const std::optional<std::string> printed = vm_->ReadGuestFile("/data/STAMPA.TXT");
  ASSERT_TRUE(printed.has_value());
  EXPECT_EQ(*printed, ReadFile((model_.folder / "STAMPA.TXT").string()));
  EXPECT_NE(printed->find("Lista prodotti"), std::string::npos);
}

TEST_F(DeskOnConsole, EscLeavesTheConsoleAsItWas) {
  ASSERT_NO_FATAL_FAILURE(Play(Then(Login(), {{"2", "2"},  // colours, cursor hidden
                                              {"ctrl-insert", "{CtrlIns}"},
                                              {"esc", "{Esc}"},
                                              {"esc", "{Esc}"},
                                              {"esc", "{Esc}"}})));
  ASSERT_EQ(vm_->WaitForGuestFile("/tmp/quilop.exit"), "0\n") << vm_->SerialLog();
  // Keyboard mode (Unicode), meta mode, LEDs, the line settings and the VGA
  // cursor registers: all as before the desk started.
  const std::optional<std::string> before = vm_->ReadGuestFile("/tmp/state.before");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(vm_->State(), *before);
  // Text written now is light grey on black, with the cursor after it.
  ASSERT_EQ(vm_->Run("printf 'dopo' >/dev/tty1").first, 0);
  const VmScreen after = vm_->Screen();
  int row = 0, column = 0;
  for (int r = 1; r <= kRows && row == 0; ++r)
    if (std::size_t at = after.Rows()[r - 1].find("dopo"); at != std::string::npos) {
      row = r;
      column = static_cast<int>(at) + 1;
    }
  ASSERT_NE(row, 0) << after.Text();
  for (int c = column; c < column + 4; ++c) EXPECT_EQ(after.page.at(row, c).attr, 0x07) << c;
  EXPECT_TRUE(after.cursor_shown);
  EXPECT_FALSE(after.cursor_block);
  EXPECT_EQ(after.cursor_row, row);
  EXPECT_EQ(after.cursor_column, column + 4);
}

}  // namespace
}  // namespace quilop::testing
