// The raw terminal on a pseudo terminal the test holds: what it reads, and
// how the Esc wait behaves when the program is busy.
#include "platform/terminal/raw_terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/terminal/pseudo_terminal.h"

namespace quilop {
namespace {

using testing::PseudoTerminal;

constexpr int kEscWaitMs = 20;

RawTerminal::Options On(const PseudoTerminal& pty) {
  RawTerminal::Options options;
  options.in_fd = options.out_fd = pty.program_fd();
  options.esc_timeout_ms = kEscWaitMs;
  return options;
}

// Longer than the Esc wait: a frame to a slow terminal, a report page.
void BusyForAMoment() { std::this_thread::sleep_for(std::chrono::milliseconds(5 * kEscWaitMs)); }

// An arrow key split across two reads, read after the program was busy for
// longer than the Esc wait, is still the arrow: its bytes were waiting. It
// used to become Esc, "[" and "B", and Esc leaves the menu, then the
// program.
TEST(RawTerminal, ArrowWaitingAfterABusyMomentIsTheArrow) {
  PseudoTerminal pty;
  RawTerminal terminal(On(pty));
  // The letters and the Esc fill one read of 512 bytes; "[B" is left for
  // the next.
  pty.Type(std::string(511, 'x') + "\x1b[B");
  for (int i = 0; i < 511; ++i) ASSERT_EQ(terminal.ReadKey(1000), "x") << i;
  BusyForAMoment();
  EXPECT_EQ(KeyCodesText(terminal.ReadKey(1000)), "0 80");

  // The same when the rest arrived while the program was busy (a network
  // that split the key).
  pty.Type("\x1b");
  EXPECT_EQ(terminal.ReadKey(1), "");  // the Esc is read and held
  pty.Type("[A");
  BusyForAMoment();
  EXPECT_EQ(KeyCodesText(terminal.ReadKey(1000)), "0 72");
}

bool WinchBlockedHere() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGWINCH) == 1;
}

// The wait for a key watches the terminal alone: a resize ends it through
// the signal, whichever thread the kernel gives the signal to: one started
// before the terminal was taken over (it does not block the signal, so it
// runs the handler and passes the signal on), or one started after (it
// inherits the block, so the signal waits for the waiting thread). Should
// the wait not end, a key typed after ten seconds ends it and the test
// fails on that key. Afterwards the thread's mask is as it was.
TEST(RawTerminal, AResizeEndsTheWaitForAKeyWhateverThreadTakesTheSignal) {
  struct Case {
    const char* name;
    bool thread_before;  // the sending thread exists before the terminal is taken over
    std::function<void()> send;
  };
  const Case cases[] = {
      {"a thread of before raises it in itself", true, [] { ::raise(SIGWINCH); }},
      {"a thread of after sends it to the process", false, [] { ::kill(::getpid(), SIGWINCH); }},
      {"a thread of before sends it to the process", true, [] { ::kill(::getpid(), SIGWINCH); }},
  };
  ASSERT_FALSE(WinchBlockedHere());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    std::mutex m;
    std::condition_variable changed;
    bool go = false, done = false;
    auto sender = [&] {
      std::unique_lock<std::mutex> lock(m);
      changed.wait(lock, [&] { return go; });
      c.send();
      if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) pty.Send("x");
    };
    std::thread before;
    if (c.thread_before) before = std::thread(sender);
    {
      RawTerminal terminal(On(pty));
      EXPECT_TRUE(WinchBlockedHere());
      std::thread after;
      if (!c.thread_before) after = std::thread(sender);
      {
        std::lock_guard<std::mutex> lock(m);
        go = true;
      }
      changed.notify_all();
      EXPECT_EQ(terminal.ReadKey(RawTerminal::kNoTimeLimit), "");
      EXPECT_TRUE(terminal.TakeResize());
      {
        std::lock_guard<std::mutex> lock(m);
        done = true;
      }
      changed.notify_all();
      if (after.joinable()) after.join();
    }
    if (before.joinable()) before.join();
    EXPECT_FALSE(WinchBlockedHere());
  }
}

TEST(RawTerminal, EscAloneIsTheEscKeyOnceNothingFollows) {
  PseudoTerminal pty;
  RawTerminal terminal(On(pty));
  pty.Type("\x1b");
  EXPECT_EQ(terminal.ReadKey(5000), "\x1b");
  pty.Type("\x1bo");  // Alt+O in one piece
  EXPECT_EQ(KeyCodesText(terminal.ReadKey(5000)), "0 24");
}

// The start never waits for the terminal's answers (306 ms to the first
// frame on a terminal that never answers); a kitty reply that comes later
// still switches the protocol on, and the end switches it off.
TEST(RawTerminal, KittyAnswerReadWithTheKeys) {
  ::setenv("TERM", "xterm-256color", 1);
  PseudoTerminal pty;
  std::string at_start;
  {
    RawTerminal terminal(On(pty));
    at_start = pty.Received();
    EXPECT_NE(at_start.find("\x1b[?u\x1b[c"), std::string::npos);
    EXPECT_EQ(at_start.find("\x1b[>1u"), std::string::npos);
    pty.Type("\x1b[?0u\x1b[?62;22cx");
    EXPECT_EQ(terminal.ReadKey(1000), "x");
    EXPECT_EQ(pty.Received(), "\x1b[>1u");
    pty.Type("\x1b[27u");  // Esc in the kitty protocol: no wait
    EXPECT_EQ(terminal.ReadKey(1000), "\x1b");
  }
  EXPECT_NE(pty.Received().find("\x1b[<u"), std::string::npos);
}

TEST(RawTerminal, NoKittyWithoutItsAnswer) {
  ::setenv("TERM", "xterm-256color", 1);
  PseudoTerminal pty;
  {
    RawTerminal terminal(On(pty));
    pty.Received();
    pty.Type("\x1b[?62;22cx");  // the device attributes alone
    EXPECT_EQ(terminal.ReadKey(1000), "x");
    EXPECT_EQ(pty.Received(), "");
  }
  EXPECT_EQ(pty.Received().find("\x1b[<u"), std::string::npos);
}

// PuTTY (and pterm) answers the device attributes as a VT102, ESC [ ? 6 c,
// as the Linux console does; in application keypad mode it sends the
// VT100's PF1 to PF4 for the keypad's / * - (and a comma for +), which are
// xterm's F1 to F4. The answer puts the keypad back in numeric mode, where
// it sends its digits and signs as they are. Every other answer (tmux,
// xterm) leaves the application keypad on, where tmux passes the keypad's
// Enter on as Enter.
TEST(RawTerminal, AVt102AnswerPutsTheKeypadBackInNumericMode) {
  ::setenv("TERM", "xterm", 1);
  struct Case {
    const char* answer;
    bool numeric;
  };
  for (const Case& c : {Case{"\x1b[?6c", true}, Case{"\x1b[?1;2c", false}, Case{"\x1b[?62;22c", false},
                        Case{"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", false}, Case{"\x1b[?65;1;9c", false}}) {
    SCOPED_TRACE(c.answer + 1);
    PseudoTerminal pty;
    RawTerminal terminal(On(pty));
    EXPECT_NE(pty.Received().find("\x1b="), std::string::npos);  // until the answer says otherwise
    pty.Type(std::string(c.answer) + "x");
    EXPECT_EQ(terminal.ReadKey(1000), "x");
    EXPECT_EQ(pty.Received(), c.numeric ? "\x1b>" : "");
    // Said once: a second answer changes nothing.
    pty.Type(std::string(c.answer) + "y");
    EXPECT_EQ(terminal.ReadKey(1000), "y");
    EXPECT_EQ(pty.Received(), "");
  }
}

// With the keypad numeric, PuTTY's keypad gives what its keys show, and its
// Enter is Enter.
TEST(KeyDecoderKeypad, PuttysNumericKeypadGivesItsDigitsAndSigns) {
  KeyDecoder decoder(kEscWaitMs);
  decoder.Feed("7*-/+.\r", 0);
  std::string codes;
  while (decoder.HasKey()) codes += KeyCodesText(decoder.TakeKey()) + " ";
  EXPECT_EQ(codes, "55 42 45 47 43 46 13 ");
}

TEST(RawTerminal, EscWaitSetting) {
  struct SettingCase {
    const char* setting;
    int wait;
  };
  const int fallback = KeyDecoder::kDefaultEscTimeoutMs;
  const SettingCase cases[] = {
      {nullptr, fallback}, {"", fallback},      {"250", 250},       {"0", 0},
      {"5000", 5000},      {"5001", fallback},  {"-1", fallback},   {"100ms", fallback},
      {" 80", fallback},   {"abc", fallback},   {"99999999999", fallback},
  };
  for (const SettingCase& c : cases)
    EXPECT_EQ(EscWaitFromSetting(c.setting), c.wait) << (c.setting ? c.setting : "(unset)");
}

}  // namespace
}  // namespace quilop
