// The controlling terminal taken over for a full-screen program: raw input,
// the terminal's better key reports switched on, keys read through the key
// decoder, and everything put back on every way out.
//
// Raw mode: no line editing, no echo, no signals from keys (Ctrl+C and
// Ctrl+Z are keys like any other), no flow control (Ctrl+S and Ctrl+Q are
// keys too), no CR to LF translation (Enter and Ctrl+J stay apart), no
// output processing. Waiting for a key blocks in ppoll() until a key, a
// resize, or the timer or the timeout is due, so an idle program uses no
// CPU.
//
// Put back on a normal end (the destructor, also during unwinding from an
// exception), on SIGTERM, SIGHUP, SIGINT and SIGQUIT, and on the crash
// signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL): the handlers write the
// closing sequence and the exit text prepared beforehand and restore the
// terminal settings with async-signal-safe calls only, then raise the signal
// again with the handler that was there before, so the program ends as the
// signal says (a shell shows 128 + its number: 129 for SIGHUP, 130 for
// SIGINT, 143 for SIGTERM). A signal that was ignored when the terminal was
// taken over stays ignored. SIGWINCH is caught to notice resizes: the
// thread that takes the terminal over (and should be the one that waits
// for its keys and puts it back) keeps it blocked but while it waits, so
// a wait watches the terminal alone and the signal ends it; threads it
// starts afterwards inherit the block, and any other thread that takes the
// signal passes it on. Programs it starts get a clear signal mask of their
// own (posix_spawn with a mask, as the printer's lp does).
//
// Only one RawTerminal may exist at a time.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/terminal/front_end.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen.h"

namespace quilop {

// The terminal went away (hang-up, end of input): no key can come again.
struct TerminalLost : NoMoreKeys {
  TerminalLost() : NoMoreKeys("the terminal was closed") {}
};

// The terminal features switched on at start and off at the end.
struct TerminalModes {
  bool full_screen = true;     // alternate screen (where there is one) and autowrap off
  bool linux_console = false;  // the Linux console: none of xterm's private modes
  bool kitty = false;          // the kitty keyboard protocol was pushed
};
// What switches the modes on, in order; and what switches them off again,
// in the reverse order, leaving colours, cursor and screen as the shell
// expects them.
std::string ModesOn(const TerminalModes& modes);
std::string ModesOff(const TerminalModes& modes);

// The Esc wait a till asks for in QUILOP_ESC_MS: whole milliseconds, 0 to
// 5000; the decoder's default when the setting is missing or anything else.
int EscWaitFromSetting(const char* setting);

class RawTerminal {
 public:
  struct Options {
    // Alternate screen and autowrap off, for a program that draws the
    // whole screen; false for a program that prints lines.
    bool full_screen = true;
    // The terminal's input and output: stdin and stdout, or a pseudo
    // terminal a test or a benchmark holds.
    int in_fd = 0;
    int out_fd = 1;
    // How long an Esc waits for the rest of a sequence (KeyDecoder); unset:
    // QUILOP_ESC_MS from the environment, or the decoder's default.
    std::optional<int> esc_timeout_ms = std::nullopt;
  };

  // Takes over the terminal on in_fd and out_fd; throws std::runtime_error
  // (with an Italian and English message) when they are not a terminal.
  explicit RawTerminal(Options options);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // True when stdin and stdout are both a terminal.
  static bool IsTerminal();

  // The Linux virtual console itself (its ioctls answer): tones by
  // KDMKTONE, the modifier keys by TIOCLINUX.
  bool linux_console() const { return linux_console_; }
  // Output in the Linux console's dialect: the console itself, or TERM=linux.
  bool linux_output() const { return modes_.linux_console; }
  // The file descriptor of the terminal (for the Linux console's ioctls).
  int fd() const { return in_fd_; }

  struct Size {
    int columns = 80;
    int rows = 25;
  };
  Size size() const;

  // Sends bytes to the terminal in one write (more only when the system
  // takes part of them).
  void Write(std::string_view bytes);

  // The next key, waiting at most timeout_ms (no limit when negative); ""
  // when none came in that time, or at once when the terminal was resized
  // (TakeResize tells). An Esc still waiting for the rest of a sequence
  // counts as the Esc key only when the terminal has nothing more waiting:
  // a busy moment never splits an arrow key into Esc and letters. Throws
  // TerminalLost when the terminal is gone.
  std::string ReadKey(int timeout_ms);
  static constexpr int kNoTimeLimit = -1;
  // True when a key can be had without waiting: reads what the terminal has
  // sent and decodes it, never blocking. Within kFreshReadUs of a read that
  // took all the terminal had, the terminal is not asked again: a key
  // typed alone is read, handled and its frame sent before anyone could
  // type the next, so asking would only cost a system call a key. Keys
  // that arrive in a flood fill the reads, or come while the program is
  // still at work on the ones before, and are asked for as always.
  bool KeyWaiting();
  static constexpr std::int64_t kFreshReadUs = 100;
  // True once after each resize.
  bool TakeResize();
  // Waits at most timeout_ms for a resize, leaving typed keys unread.
  bool WaitForResize(int timeout_ms);

  // Called whenever a wait for a key wakes (and before it sleeps); returns
  // when it wants to be called next (NowMs), if at all. The front end plays
  // queued tones through it, reading the clock only when tones wait.
  using Timer = std::function<std::optional<std::int64_t>()>;
  void SetTimer(Timer timer) { timer_ = std::move(timer); }

  // The text printed on the normal screen after the terminal is put back,
  // also when a signal ends the program. At most kMaxExitText bytes.
  void SetExitText(std::string_view text);
  static constexpr std::size_t kMaxExitText = 8192;
  // The same for the text of a page (PageTextForExit), which is written
  // only at the end: what a frame costs is a copy of its page. Given the
  // rows of the page changed since the last call (for the same page
  // object), only those rows are copied.
  void SetExitPage(const Page& page, std::uint32_t changed_rows = (1u << kRows) - 1);

  // A steady clock in milliseconds, the one the key decoder is fed with.
  static std::int64_t NowMs();

 private:
  bool ReadWaiting();
  // Reads what poll found waiting; false when the read found nothing.
  bool ReadReady();
  void AskForKitty();
  // At the end: reads the answer to the start's queries if it is still on
  // its way (at most kLateReplyWaitMs), so it never reaches the shell.
  void AbsorbLateReplies();
  static constexpr int kLateReplyWaitMs = 150;
  void NoteReplies();
  void InstallSignals();
  void RestoreSignals();
  // poll() on the fds; in the thread that took the terminal over, ppoll()
  // with SIGWINCH let through for the wait alone.
  int Wait(pollfd* fds, int count, int timeout_ms);

  int in_fd_ = 0;
  int out_fd_ = 1;
  bool linux_console_ = false;
  bool keypad_checked_ = false;  // the answer to the start's query looked at
  bool asked_ = false;  // the start's queries were sent
  TerminalModes modes_;
  KeyDecoder decoder_;
  Timer timer_;
  bool resized_ = false;
  // The thread that took the terminal over; its signal mask without
  // SIGWINCH, for its waits; and whether SIGWINCH was blocked before.
  pthread_t owner_{};
  sigset_t wait_mask_{};
  bool winch_was_blocked_ = false;
  // When the last read took all the terminal had (it asked for more than
  // came), in microseconds of the steady clock; -1 when it did not.
  std::int64_t drained_at_us_ = -1;
};

}  // namespace quilop
