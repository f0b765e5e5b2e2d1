// The terminal front end on a pseudo terminal the test holds, with a clock
// the test moves: when frames leave, and what they hold.
#include "platform/terminal/terminal_front_end.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/terminal/ansi_writer.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pseudo_terminal.h"

namespace quilop {
namespace {

using testing::PseudoTerminal;

class TerminalFrontEndTest : public ::testing::Test {
 protected:
  TerminalFrontEndTest() {
    ::setenv("TERM", "xterm-256color", 1);  // the xterm flavour of the writer
    TerminalFrontEnd::Options options;
    options.in_fd = options.out_fd = pty.program_fd();
    options.clock = [this] { return now.load(); };
    front_end = std::make_unique<TerminalFrontEnd>(options);
    con = std::make_unique<Console>(*front_end);
    pty.Received();  // the modes switched on at start
  }

  // What a writer that starts from nothing sends for the console's page.
  std::string FirstFrame() {
    AnsiWriter writer;
    return writer.Frame(con->page(0), con->Cursor());
  }

  std::atomic<std::int64_t> now{1'000'000};
  PseudoTerminal pty;
  std::unique_ptr<TerminalFrontEnd> front_end;
  std::unique_ptr<Console> con;
};

// Keys already waiting get no frame each: the page the last one leads to
// is the one sent. A flood of 10,000 arrows once sent 1.6 MB of frames.
TEST_F(TerminalFrontEndTest, NoFrameWhileKeysAreWaiting) {
  std::string arrows;
  for (int i = 0; i < 5; ++i) arrows += "\x1b[B";
  pty.Type(arrows);
  for (int i = 0; i < 5; ++i) {
    con->MoveCursor(2 + i, 1);
    con->PutText("riga " + std::to_string(i));
    EXPECT_EQ(KeyCodesText(con->NextKey()), "0 80") << i;
  }
  EXPECT_EQ(pty.Received(), "") << "frames went out with keys waiting";
  con->MoveCursor(10, 1);
  con->PutText("fine");
  // No key is waiting: the frame goes out, the whole page at once.
  EXPECT_EQ(con->PollKey(), "");
  EXPECT_EQ(pty.Received(), FirstFrame());
}

// A key typed while the program is still at work on the last one holds the
// frame back as ever: only just after a read that took all there was is
// the terminal not asked again.
TEST_F(TerminalFrontEndTest, KeyTypedDuringWorkStillHoldsTheFrame) {
  pty.Type("a");
  EXPECT_EQ(con->NextKey(), "a");
  // Work that lasts well past a key typed alone, and a key typed meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pty.Type("b");
  con->PutText("x");
  EXPECT_EQ(con->NextKey(), "b");
  EXPECT_EQ(pty.Received(), "") << "a frame went out with a key waiting";
}

// A flood that goes on still shows where it has got to, a few times a
// second.
TEST_F(TerminalFrontEndTest, LongFloodStillShowsAFrameNowAndThen) {
  std::string arrows;
  for (int i = 0; i < 4; ++i) arrows += "\x1b[B";
  pty.Type(arrows);
  con->PutText("a");
  con->NextKey();
  now += TerminalFrontEnd::kProgressMs - 1;
  con->NextKey();
  EXPECT_EQ(pty.Received(), "");
  now += 1;
  con->NextKey();
  EXPECT_EQ(pty.Received(), FirstFrame());
}

// The explicit Show of the console (before opening the tables, before
// printing) goes out even with keys waiting.
TEST_F(TerminalFrontEndTest, ShowNowIgnoresWaitingKeys) {
  pty.Type("xy");
  con->PutText("Stampa in corso");
  con->Show();
  EXPECT_EQ(pty.Received(), FirstFrame());
}

// The line editor prints each typed character with PutLine: that quick
// work must not send progress frames (12 bytes for a character instead of
// 1, the field blank during a Backspace). Long work does.
TEST_F(TerminalFrontEndTest, ProgressFramesOnlyDuringLongWork) {
  con->PutText("Codice: ");
  // The cashier pauses before the next key: the last frame is old when it
  // comes.
  std::thread cashier([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now += 10'000;
    pty.Send("A");
  });
  EXPECT_EQ(con->NextKey(), "A");
  cashier.join();
  pty.Received();
  con->MoveCursor(1, 9);
  con->PutLine("\xb0\xb0\xb0");  // the field blanked...
  con->MoveCursor(1, 9);
  con->PutLine("A");  // ...and written again
  EXPECT_EQ(pty.Received(), "") << "a progress frame in the middle of a field edit";

  // A report that runs for a while shows its progress.
  now += TerminalFrontEnd::kProgressMs;
  con->MoveCursor(5, 1);
  con->PutLine("Pagina 1");
  const std::string frame = pty.Received();
  EXPECT_NE(frame.find("Pagina 1"), std::string::npos) << frame;
  // ...a few times a second, not for every line.
  now += TerminalFrontEnd::kProgressMs - 1;
  con->PutLine("Pagina 2");
  EXPECT_EQ(pty.Received(), "");
}

// Waiting without a limit blocks until a key comes.
TEST_F(TerminalFrontEndTest, WaitsWithoutALimitUntilAKey) {
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send("q");
  });
  EXPECT_EQ(front_end->ReadKey(FrontEnd::kNoTimeLimit), "q");
  typist.join();
}

// Two keys in one read and a resize noticed between them (the signal
// taken by another thread, as the shipper's may): the second key is still
// read, not lost with the resize.
TEST_F(TerminalFrontEndTest, AKeyReadWithAResizeIsNotLost) {
  pty.Type("ab");
  EXPECT_EQ(front_end->ReadKey(0), "a");  // "b" read with it, waiting
  pty.Resize(100, 30);
  std::thread other([] {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ::pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
    ::raise(SIGWINCH);  // this thread's, handled here
  });
  other.join();
  EXPECT_EQ(front_end->ReadKey(500), "b");
}

// The last page handed over is the one left on the terminal at the end,
// even when keys kept it from being drawn.
TEST(TerminalFrontEndEnd, LastPageHeldBackIsStillTheExitText) {
  ::setenv("TERM", "xterm-256color", 1);
  PseudoTerminal pty;
  TerminalFrontEnd::Options options;
  options.in_fd = options.out_fd = pty.program_fd();
  {
    TerminalFrontEnd front_end(options);
    Console con(front_end);
    pty.Type("zz");
    con.MoveCursor(12, 30);
    con.PutText("Accesso negato");
    EXPECT_EQ(con.NextKey(), "z");
  }
  const std::string end = pty.Received();
  const std::size_t off = end.find("\x1b[?1049l");
  ASSERT_NE(off, std::string::npos) << end;
  EXPECT_NE(end.find("Accesso negato", off), std::string::npos) << end;
}

}  // namespace
}  // namespace quilop
