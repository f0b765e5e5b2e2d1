// The terminal front end and the key decoder in a real terminal: tmux at
// 80 x 25 with extended keys on, running quilop-keys and screen_demo.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A row of the demo's frame: columns 10 to 69, the text inside padded.
std::string Boxed(const std::string& inner) {
  int chars = 0;
  for (char ch : inner)
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++chars;
  return "         ║" + inner + std::string(static_cast<std::size_t>(58 - chars), ' ') + "║";
}

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  TmuxSession::Options Here() const {
    TmuxSession::Options options;
    options.working_dir = folder.path();
    return options;
  }
  TempFolder folder;
};

struct KeyCase {
  const char* what;
  std::vector<std::string> tmux_keys;  // tmux key names; empty: use bytes
  std::string bytes;                   // raw bytes, for what tmux cannot name
  std::string code;                    // the line quilop-keys prints
};

TEST_F(TerminalE2E, QuilopKeysReportsEveryKeyOfTheProgram) {
  TmuxSession tmux("'" + TmuxSession::Program("quilop-keys").string() +
                       "'; echo \"status=$?\"; sleep 60",
                   Here());
  ASSERT_TRUE(tmux.WaitFor("Tre Esc di fila")) << tmux.CaptureText();
  const std::vector<KeyCase> cases = {
      {"Ctrl+Ins", {"C-IC"}, "", "0 146"},
      {"Ctrl+Del", {"C-DC"}, "", "0 147"},
      {"Alt+Ins", {"M-IC"}, "", "0 146"},
      {"Alt+Del", {"M-DC"}, "", "0 147"},
      {"Alt+O", {"M-o"}, "", "0 24"},
      {"Alt+P", {"M-p"}, "", "0 25"},
      {"Alt+S", {"M-s"}, "", "0 31"},
      {"Alt+M", {"M-m"}, "", "0 50"},
      {"Alt+H", {"M-h"}, "", "0 35"},
      {"Alt+Enter", {"M-Enter"}, "", "0 28"},
      {"F1", {"F1"}, "", "0 59"},
      {"F2", {"F2"}, "", "0 60"},
      {"F3", {"F3"}, "", "0 61"},
      {"F4", {"F4"}, "", "0 62"},
      {"F5", {"F5"}, "", "0 63"},
      {"F6", {"F6"}, "", "0 64"},
      {"F7", {"F7"}, "", "0 65"},
      {"F8", {"F8"}, "", "0 66"},
      {"F9", {"F9"}, "", "0 67"},
      {"F10", {"F10"}, "", "0 68"},
      {"Home", {"Home"}, "", "0 71"},
      {"End", {"End"}, "", "0 79"},
      {"PgUp", {"PPage"}, "", "0 73"},
      {"PgDn", {"NPage"}, "", "0 81"},
      {"Ins", {"IC"}, "", "0 82"},
      {"Del", {"DC"}, "", "0 83"},
      {"Up", {"Up"}, "", "0 72"},
      {"Down", {"Down"}, "", "0 80"},
      {"Left", {"Left"}, "", "0 75"},
      {"Right", {"Right"}, "", "0 77"},
      {"Ctrl+Enter", {"C-Enter"}, "", "10"},
      {"Ctrl+J", {"C-j"}, "", "10"},
      {"Ctrl+O", {"C-o"}, "", "15"},
      {"Backspace", {"BSpace"}, "", "8"},
      {"Enter", {"Enter"}, "", "13"},
      {"Esc", {"Escape"}, "", "27"},
      {"a letter after Esc", {"x"}, "", "120"},
      // The keypad as tmux sends it to a program in application keypad
      // mode; without that mode its Enter would come as a line feed.
      {"keypad Enter", {"KPEnter"}, "", "13"},
      {"keypad 0", {"KP0"}, "", "48"},
      {"keypad 1", {"KP1"}, "", "49"},
      {"keypad 2", {"KP2"}, "", "50"},
      {"keypad 3", {"KP3"}, "", "51"},
      {"keypad 4", {"KP4"}, "", "52"},
      {"keypad 5", {"KP5"}, "", "53"},
      {"keypad 6", {"KP6"}, "", "54"},
      {"keypad 7", {"KP7"}, "", "55"},
      {"keypad 8", {"KP8"}, "", "56"},
      {"keypad 9", {"KP9"}, "", "57"},
      {"keypad +", {"KP+"}, "", "43"},
      {"keypad -", {"KP-"}, "", "45"},
      {"keypad *", {"KP*"}, "", "42"},
      {"keypad /", {"KP/"}, "", "47"},
      {"keypad .", {"KP."}, "", "46"},
      // The keypad as xterm and its kin send it in application mode (with
      // Num Lock on they send the plain characters and CR).
      {"xterm keypad Enter", {}, "\x1bOM", "13"},
      {"xterm keypad 0", {}, "\x1bOp", "48"},
      {"xterm keypad 9", {}, "\x1bOy", "57"},
      {"xterm keypad +", {}, "\x1bOk", "43"},
      {"xterm keypad -", {}, "\x1bOm", "45"},
      {"xterm keypad *", {}, "\x1bOj", "42"},
      {"xterm keypad /", {}, "\x1bOo", "47"},
      {"xterm keypad .", {}, "\x1bOn", "46"},
      {"xterm Ctrl+keypad Enter", {}, "\x1bO5M", "10"},
      // What other terminals send, through the same terminal line.
      {"rxvt Ctrl+Ins", {}, "\x1b[2^", "0 146"},
      {"Linux console F1", {}, "\x1b[[A", "0 59"},
      {"xterm Ctrl+Enter", {}, "\x1b[27;5;13~", "10"},
      {"kitty Alt+Enter", {}, "\x1b[13;3u", "0 28"},
      {"UTF-8 letter", {}, "\xc3\xa8", "138"},
  };
  for (const KeyCase& c : cases) {
    const std::size_t before = tmux.CaptureHistory().size();
    if (c.tmux_keys.empty()) {
      tmux.SendBytes(c.bytes);
    } else {
      tmux.SendKeys(c.tmux_keys);
    }
    ASSERT_TRUE(tmux.WaitUntilHistory(
        [before](const std::vector<std::string>& lines) { return lines.size() > before; }))
        << c.what << ": no line\n" << tmux.CaptureText();
    const std::vector<std::string> lines = tmux.CaptureHistory();
    EXPECT_EQ(lines.size(), before + 1) << c.what;
    EXPECT_EQ(lines.back(), c.code) << c.what;
  }
  tmux.SendKeys({"Escape", "Escape", "Escape"});
  ASSERT_TRUE(tmux.WaitFor("status=0")) << tmux.CaptureText();
  const std::vector<std::string> lines = tmux.CaptureHistory();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"27", "27", "27", "status=0"}));
}

// Over a slow link the halves of a key can arrive far apart; a till asks
// for a longer Esc wait with QUILOP_ESC_MS.
TEST_F(TerminalE2E, EscWaitsAsLongAsQuilopEscMsSays) {
  TmuxSession::Options options = Here();
  options.environment = {"QUILOP_ESC_MS=3000"};
  TmuxSession tmux("'" + TmuxSession::Program("quilop-keys").string() + "'; sleep 60", options);
  ASSERT_TRUE(tmux.WaitFor("Tre Esc di fila")) << tmux.CaptureText();
  const std::size_t before = tmux.CaptureHistory().size();
  tmux.SendBytes("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.SendBytes("[B");
  ASSERT_TRUE(tmux.WaitUntilHistory(
      [before](const std::vector<std::string>& lines) { return lines.size() > before; }))
      << tmux.CaptureText();
  const std::vector<std::string> lines = tmux.CaptureHistory();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
            std::vector<std::string>{"0 80"});
}

TEST_F(TerminalE2E, ScreenReadsBackAsDrawnInTextAndColours) {
  // Run by a shell that stays, since tmux reports no modes for a dead pane.
  TmuxSession tmux("'" + TmuxSession::Program("screen_demo").string() +
                       "'; echo \"status=$?\"; sleep 60",
                   Here());
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  const std::vector<std::string> rows = tmux.Capture();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "         ╔" + Repeat("═", 58) + "╗");
  EXPECT_EQ(rows[2], Boxed(""));
  EXPECT_EQ(rows[3], Boxed(" Prova dello schermo"));
  EXPECT_EQ(rows[4], Boxed(" Caffè, città, più, lunedì, perché"));
  EXPECT_EQ(rows[5], Boxed(" ░░░▒▒▒▓▓▓███"));
  EXPECT_EQ(rows[6], Boxed(" ☺☻♥►◄↑↓→←⌂"));
  EXPECT_EQ(rows[8], "         ╚" + Repeat("═", 58) + "╝");
  EXPECT_EQ(rows[11], "A B C D E F G H I J K L M N O P");
  EXPECT_EQ(rows[24], " Premere un tasto" + std::string(62, ' ') + "█");

  const auto cells = tmux.CaptureCells();
  // DOS colours in the terminal's order: 1 blue is ANSI 4, 6 brown is 3...
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) {
    const PaneCell& back = cells[11][static_cast<std::size_t>(2 * c)];
    EXPECT_EQ(back.bg, ansi[c]) << "background " << c;
    const PaneCell& fore = cells[12][static_cast<std::size_t>(2 * c)];
    EXPECT_EQ(fore.fg, ansi[c]) << "foreground " << c;
  }
  EXPECT_EQ(cells[1][9], (PaneCell{"╔", 11, 4}));  // yellow on blue
  EXPECT_EQ(cells[4][15], (PaneCell{"è", 11, 4}));
  EXPECT_EQ(cells[24][1], (PaneCell{"P", 0, 7}));  // black on light grey
  EXPECT_EQ(cells[24][79], (PaneCell{"█", 0, 7}));
  // The cursor where the program put it, shown; the alternate screen on,
  // autowrap off, the keypad in application mode.
  EXPECT_EQ(tmux.Format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "29,19,1");
  EXPECT_EQ(tmux.Format("#{alternate_on},#{wrap_flag},#{keypad_flag}"), "1,0,1");

  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitFor("status=0")) << tmux.CaptureText();
  // Back on the normal screen, the last page's text stays readable.
  EXPECT_EQ(tmux.Format("#{alternate_on},#{wrap_flag},#{cursor_flag},#{keypad_flag}"),
            "0,1,1,0");
  const std::vector<std::string> after = tmux.Capture();
  EXPECT_EQ(after[11], std::string(34, ' ') + "Arrivederci");
  EXPECT_EQ(after[0], "");
  EXPECT_EQ(after[12], "status=0");
}

TEST_F(TerminalE2E, ResizeShowsTheMessageThenRepaintsEverything) {
  TmuxSession tmux(TmuxSession::Program("screen_demo").string(), Here());
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitFor("troppo piccolo")) << tmux.CaptureText();
  std::string text;
  for (const std::string& row : tmux.Capture()) text += row + " ";
  EXPECT_NE(text.find("servono 80 colonne per 25 righe"), std::string::npos) << text;
  EXPECT_NE(text.find("60 colonne per 20 righe"), std::string::npos) << text;
  tmux.SendKeys({"q"});  // not seen, so dropped: the program goes on

  tmux.Resize(100, 30);  // larger than needed: the screen at the top left
  ASSERT_TRUE(tmux.WaitFor("Prova dello schermo")) << tmux.CaptureText();
  std::vector<std::string> rows = tmux.Capture();
  EXPECT_EQ(rows[4], Boxed(" Caffè, città, più, lunedì, perché"));
  EXPECT_EQ(rows[24], " Premere un tasto" + std::string(62, ' ') + "█");
  EXPECT_EQ(rows[25], "");
  EXPECT_EQ(tmux.Format("#{pane_dead}"), "0");

  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.CaptureText();
}

TEST_F(TerminalE2E, LinuxConsoleDialectWithTermLinux) {
  // TERM=linux (as over ssh from a Linux console): bright colours by bold
  // and blink, no alternate screen, the screen cleared at the end before
  // the last page is printed.
  TmuxSession tmux("TERM=linux '" + TmuxSession::Program("screen_demo").string() +
                       "'; echo \"status=$?\"; sleep 60",
                   Here());
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  EXPECT_EQ(tmux.Capture()[4], Boxed(" Caffè, città, più, lunedì, perché"));
  EXPECT_EQ(tmux.Format("#{alternate_on},#{wrap_flag}"), "0,0");
  const auto cells = tmux.CaptureCells();
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int c = 0; c < 16; ++c) {
    const PaneCell& back = cells[11][static_cast<std::size_t>(2 * c)];
    EXPECT_EQ(back.bg, ansi[c % 8]) << "background " << c;
    EXPECT_EQ(back.blink, c >= 8) << "background " << c;
    const PaneCell& fore = cells[12][static_cast<std::size_t>(2 * c)];
    EXPECT_EQ(fore.fg, ansi[c % 8]) << "foreground " << c;
    EXPECT_EQ(fore.bold, c >= 8) << "foreground " << c;
  }
  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitFor("status=0")) << tmux.CaptureText();
  const std::vector<std::string> after = tmux.Capture();
  EXPECT_EQ(after[11], std::string(34, ' ') + "Arrivederci");
  EXPECT_EQ(after[12], "status=0");
  EXPECT_EQ(tmux.Format("#{wrap_flag},#{cursor_flag}"), "1,1");
}

TEST_F(TerminalE2E, BeepRingsTheBellOnceForItsTwoTones) {
  TmuxSession tmux("'" + TmuxSession::Program("screen_demo").string() +
                       "'; echo \"status=$?\"; sleep 60",
                   Here());
  const std::filesystem::path bells = folder.path() / "bells.txt";
  tmux.Tmux({"set-hook", "-g", "alert-bell", "run-shell \"echo bell >> '" + bells.string() + "'\""});
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  tmux.SendKeys({"b"});  // two tones, 230 Hz then 180 Hz
  auto count = [&bells] {
    std::string text = Slurp(bells);
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int i = 0; i < 250 && count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(count(), 1);
  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitFor("status=0")) << tmux.CaptureText();
  EXPECT_EQ(count(), 1);
}

// However the program ends, the terminal settings are the ones it found.
struct EndCase {
  const char* what;
  int signal;        // sent to the program; 0: a key ends it
  const char* key;   // the key that ends it (or crashes it)
  const char* last;  // a text of the last page, readable afterwards
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class TerminalRestored : public TerminalE2E, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalRestored, SettingsAsBeforeAfterTheEnd) {
  const EndCase& c = GetParam();
  const std::string demo = TmuxSession::Program("screen_demo").string();
  TmuxSession tmux("stty -g > before.txt; sh -c 'echo $$ > pid.txt; exec \"$0\"' '" + demo +
                       "'; echo \"status=$?\"; stty -g > after.txt; echo FERTIG; sleep 60",
                   Here());
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  if (c.signal != 0) {
    const int pid = std::stoi(Slurp(folder.path() / "pid.txt"));
    ASSERT_EQ(::kill(pid, c.signal), 0);
  } else {
    tmux.SendKeys({c.key});
  }
  ASSERT_TRUE(tmux.WaitFor("FERTIG")) << tmux.CaptureText();
  const std::string before = Slurp(folder.path() / "before.txt");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(Slurp(folder.path() / "after.txt"), before) << c.what;
  EXPECT_EQ(tmux.Format("#{alternate_on},#{wrap_flag},#{cursor_flag},#{keypad_flag}"),
            "0,1,1,0")
      << c.what;
  // The last page was printed (it may have scrolled up since).
  EXPECT_TRUE(tmux.WaitUntilHistory([&c](const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.find(c.last) != std::string::npos) return true;
    return false;
  })) << c.what << "\n" << tmux.CaptureText();
  std::string status = "status=";
  if (c.signal != 0) status += std::to_string(128 + c.signal);  // ended by the signal
  if (std::string(c.key) == "q") status += "0";
  EXPECT_TRUE(tmux.WaitFor(status)) << tmux.CaptureText();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, TerminalRestored,
    ::testing::Values(EndCase{"normal end", 0, "q", "Arrivederci"},
                      EndCase{"SIGTERM", SIGTERM, "", "Prova dello schermo"},
                      EndCase{"SIGHUP", SIGHUP, "", "Prova dello schermo"},
                      EndCase{"SIGINT", SIGINT, "", "Prova dello schermo"},
                      EndCase{"SIGQUIT", SIGQUIT, "", "Prova dello schermo"},
                      EndCase{"abort", 0, "a", "Prova dello schermo"},
                      EndCase{"segmentation fault", 0, "s", "Prova dello schermo"}),
    [](const ::testing::TestParamInfo<EndCase>& param_info) {
      std::string name = param_info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace quilop::testing
