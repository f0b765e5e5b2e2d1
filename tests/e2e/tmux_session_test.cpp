/*
 * Checks the tmux helper against real shell commands, covering typing, colours, raw bytes,
 * resizing and exit, and checks the escape parser alone on a fixed string. The tests that need
 * tmux skip themselves when it cannot be run.
 */
#include "e2e/tmux_session.h"

#include <gtest/gtest.h>

namespace quilop::testing {
namespace {

TEST(TmuxSession, TypesReadsColoursAndSeesTheEnd) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The octal escapes 303 250 are the UTF-8 bytes of è, and read x holds the program until the
  // test has captured the screen.
  TmuxSession tmux(
      "printf '\\033[34;47mhi\\033[0m \\303\\250\\n'; read x; echo \"got:$x\"; exit 3");
  ASSERT_TRUE(tmux.WaitFor("hi")) << tmux.CaptureText();
  auto cells = tmux.CaptureCells();
  ASSERT_EQ(cells.size(), 25u);
  ASSERT_EQ(cells[0].size(), 80u);
  EXPECT_EQ(cells[0][0], (PaneCell{"h", 4, 7}));
  EXPECT_EQ(cells[0][1], (PaneCell{"i", 4, 7}));
  EXPECT_EQ(cells[0][2], (PaneCell{" ", -1, -1}));
  EXPECT_EQ(cells[0][3].text, "è");
  EXPECT_EQ(tmux.Capture()[0], "hi è");

  tmux.SendText("abc");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("got:abc")) << tmux.CaptureText();
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.Format("#{pane_dead}"), "1");
  // tmux does not always collect the status; when it does, it is the one.
  EXPECT_EQ(tmux.ExitStatus().value_or(3), 3);
}

TEST(TmuxSession, RawBytesAndResize) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession::Options options;
  options.environment = {"QUILOP_PROBE=1"};
  TmuxSession tmux("stty raw -echo; od -An -tx1 -w4 -N4; stty size; echo \"probe=$QUILOP_PROBE\"; sleep 30",
                   options);
  tmux.SendBytes("\x1b[2~");
  ASSERT_TRUE(tmux.WaitFor("1b 5b 32 7e")) << tmux.CaptureText();
  ASSERT_TRUE(tmux.WaitFor("25 80")) << tmux.CaptureText();
  ASSERT_TRUE(tmux.WaitFor("probe=1")) << tmux.CaptureText();
  tmux.Resize(100, 30);
  // Capture() sizes its result by rows(), so this shows that Resize() updated the stored size.
  EXPECT_EQ(tmux.Capture().size(), 30u);
}

TEST(PaneEscapes, ParsesColoursAcrossRows) {
  auto cells = ParsePaneEscapes("\x1b[94;101mA\x1b[0mB\n\x1b[1;38;5;3mC", 2, 3);
  // 94 gives 94 - 90 + 8 = 12 and 101 gives 101 - 100 + 8 = 9.
  EXPECT_EQ(cells[0][0], (PaneCell{"A", 12, 9}));
  EXPECT_EQ(cells[0][1], (PaneCell{"B", -1, -1}));
  EXPECT_EQ(cells[0][2], (PaneCell{" ", -1, -1}));
  EXPECT_EQ(cells[1][0], (PaneCell{"C", 3, -1, true}));
}

}  // namespace
}  // namespace quilop::testing
