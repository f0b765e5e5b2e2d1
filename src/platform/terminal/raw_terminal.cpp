#include "platform/terminal/raw_terminal.h"

#include "platform/terminal/ansi_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quilop {
namespace {

// The signal handlers and the one RawTerminal share three things, each
// prepared while the signals concerned are blocked. The handlers only read
// them (and set the flags), with async-signal-safe calls. They are the only
// mutable state at namespace scope in the program: a signal handler is
// given no argument, so what it needs cannot be held by the desk.

// The terminal as it was found and how to put it back, with the text to
// print afterwards: for an ending signal, and for the destructor.
struct TerminalRestore {
  std::atomic<bool> taken{false};  // a RawTerminal exists
  int in_fd = 0;
  int out_fd = 1;
  termios settings{};              // as found at start
  char modes_off[256] = {};        // ModesOff
  std::size_t modes_off_length = 0;
  // The exit text in two buffers: one is filled while the other is the one
  // a handler would print. A buffer holds the text itself, or a page whose
  // text is written into it only at the end (SetExitPage): a frame costs a
  // copy of the page, not its text.
  char exit_text[2][RawTerminal::kMaxExitText] = {};
  std::size_t exit_text_length[2] = {};
  Page exit_page[2];
  std::uint32_t exit_page_stale[2] = {};  // rows of each page not yet copied
  bool exit_is_page[2] = {};
  std::atomic<int> exit_text_current{0};
  volatile sig_atomic_t done = 0;  // put back already
};
TerminalRestore terminal_restore;

// A resize noted by the SIGWINCH handler for the wait for a key: the flag,
// and a byte in the pipe. The thread that took the terminal over keeps
// SIGWINCH blocked except while it waits (ppoll), so its wait for a key
// watches the terminal alone and the signal itself ends it; a handler run
// by any other thread (one that leaves the signal unblocked: the kernel
// gives a process's signal to such a thread while the waiting one blocks
// it) sends it on to the waiting thread, which takes it at its next wait.
// A wait in any other thread watches the pipe beside the terminal.
struct ResizeNotice {
  int pipe[2] = {-1, -1};
  volatile sig_atomic_t pending = 0;
  volatile sig_atomic_t waiter = 0;  // the thread id of the waiting thread, 0: none
};
ResizeNotice resize_notice;

// The handlers that were there before ours: put back at the end, and by an
// ending signal just before it is raised again.
struct PreviousHandlers {
  struct sigaction action[NSIG] = {};
  bool replaced[NSIG] = {};
};
PreviousHandlers previous_handlers;

// SIGINT and SIGQUIT too: with ISIG off the keyboard cannot send them, but
// kill, timeout or a service manager can, and would leave the terminal raw.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                  SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The steady clock in microseconds (NowMs is the same clock in
// milliseconds).
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: puts the terminal back and prints the exit text.
void RestoreTerminal() {
  TerminalRestore& t = terminal_restore;
  if (t.done) return;
  t.done = 1;
  WriteAll(t.out_fd, t.modes_off, t.modes_off_length);
  ::tcsetattr(t.in_fd, TCSADRAIN, &t.settings);
  const int i = t.exit_text_current.load();
  if (t.exit_is_page[i])
    t.exit_text_length[i] = WritePageTextForExit(t.exit_page[i], t.exit_text[i], RawTerminal::kMaxExitText);
  WriteAll(t.out_fd, t.exit_text[i], t.exit_text_length[i]);
}

void OnEndingSignal(int sig) {
  const int saved_errno = errno;
  // The signal may have cut a frame inside an escape sequence: CAN ends it.
  WriteAll(terminal_restore.out_fd, "\x18", 1);
  RestoreTerminal();
  // Ends the program as the signal would have without us.
  ::sigaction(sig, &previous_handlers.action[sig], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  resize_notice.pending = 1;
  const char b = 1;
  [[maybe_unused]] ssize_t w = ::write(resize_notice.pipe[1], &b, 1);
  const pid_t waiter = static_cast<pid_t>(resize_notice.waiter);
  if (waiter != 0 && static_cast<pid_t>(::syscall(SYS_gettid)) != waiter)
    ::syscall(SYS_tgkill, ::getpid(), waiter, SIGWINCH);
  errno = saved_errno;
}

// Blocks the signals whose handlers read the shared state while it changes.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void SetOff(const TerminalModes& modes) {
  const std::string off = ModesOff(modes);
  BlockSignals block;
  terminal_restore.modes_off_length = std::min(off.size(), sizeof terminal_restore.modes_off);
  std::memcpy(terminal_restore.modes_off, off.data(), terminal_restore.modes_off_length);
}

void DrainResizeNotice() {
  char buffer[64];
  while (::read(resize_notice.pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

std::string ModesOn(const TerminalModes& modes) {
  std::string s;
  if (!modes.linux_console) {
    if (modes.full_screen) s += "\x1b[?1049h";  // the alternate screen
    s += "\x1b[?1036h";                         // Alt sends Esc before the key
    s += "\x1b[>4;1m";                          // modifyOtherKeys: Ctrl+Enter apart from Enter
    // The keypad in application mode: tmux keeps the outer terminal so and
    // would otherwise pass the keypad's Enter on as a line feed, which the
    // program reads as Ctrl+Enter. Not on the Linux console, whose
    // application keypad sends its operators as F2 to F4; nor, once it has
    // answered the start's query as a VT102, on PuTTY (NoteReplies).
    s += "\x1b=";
    if (modes.kitty) s += "\x1b[>1u";  // kitty: keys told apart, Esc unambiguous
  }
  if (modes.full_screen) s += "\x1b[?7l";  // no autowrap: the last cell never scrolls
  return s;
}

std::string ModesOff(const TerminalModes& modes) {
  std::string s;
  if (modes.full_screen) s += "\x1b[0m\x1b[?25h\x1b[?7h";
  if (modes.linux_console) {
    if (modes.full_screen) s += "\x1b[?0c\x1b[H\x1b[2J";  // no alternate screen there
    return s;
  }
  if (modes.full_screen) s += "\x1b[0 q";
  if (modes.kitty) s += "\x1b[<u";
  s += "\x1b>";    // the numeric keypad again
  s += "\x1b[>4m";  // modifyOtherKeys back to the terminal's own setting
  s += "\x1b[?1036l";
  if (modes.full_screen) s += "\x1b[?1049l";
  return s;
}

bool RawTerminal::IsTerminal() { return ::isatty(0) == 1 && ::isatty(1) == 1; }

std::int64_t RawTerminal::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int EscWaitFromSetting(const char* setting) {
  if (setting == nullptr) return KeyDecoder::kDefaultEscTimeoutMs;
  const std::string_view text(setting);
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 5000)
    return KeyDecoder::kDefaultEscTimeoutMs;
  return value;
}

RawTerminal::RawTerminal(Options options)
    : in_fd_(options.in_fd),
      out_fd_(options.out_fd),
      decoder_(options.esc_timeout_ms ? *options.esc_timeout_ms
                                      : EscWaitFromSetting(std::getenv("QUILOP_ESC_MS"))) {
  if (::isatty(in_fd_) != 1 || ::isatty(out_fd_) != 1)
    throw std::runtime_error(
        "Il programma va avviato in un terminale (standard input e output). / "
        "The program must be run in a terminal (standard input and output).");
  if (terminal_restore.taken.exchange(true))
    throw std::logic_error("the terminal is already taken over");
  termios saved;
  if (::tcgetattr(in_fd_, &saved) != 0) {
    terminal_restore.taken = false;
    throw std::runtime_error(
        "Impossibile leggere le impostazioni del terminale. / Cannot read the terminal settings.");
  }
  if (::pipe2(resize_notice.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    terminal_restore.taken = false;
    throw std::runtime_error("pipe2 failed");
  }
  int mode = 0;
  linux_console_ = ::ioctl(in_fd_, KDGETMODE, &mode) == 0;
  const char* term = std::getenv("TERM");
  modes_.linux_console = linux_console_ || (term != nullptr && std::strcmp(term, "linux") == 0);
  modes_.full_screen = options.full_screen;
  {
    BlockSignals block;
    terminal_restore.in_fd = in_fd_;
    terminal_restore.out_fd = out_fd_;
    terminal_restore.settings = saved;
    terminal_restore.exit_text_length[0] = terminal_restore.exit_text_length[1] = 0;
    terminal_restore.exit_is_page[0] = terminal_restore.exit_is_page[1] = false;
    terminal_restore.exit_page_stale[0] = terminal_restore.exit_page_stale[1] = ~0u;
    resize_notice.pending = 0;
    terminal_restore.done = 0;
  }
  SetOff(modes_);

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  InstallSignals();
  // Keys typed before the program was ready are dropped, not acted on.
  ::tcsetattr(in_fd_, TCSAFLUSH, &raw);
  Write(ModesOn(modes_));
  if (!modes_.linux_console) AskForKitty();
  if (linux_console_) {
    decoder_.SetModifierProbe([fd = in_fd_] {
      char arg = TIOCL_GETSHIFTSTATE;
      if (::ioctl(fd, TIOCLINUX, &arg) != 0) return 0;
      const unsigned state = static_cast<unsigned char>(arg);
      int mods = 0;
      if (state & ((1u << KG_SHIFT) | (1u << KG_SHIFTL) | (1u << KG_SHIFTR))) mods |= kModShift;
      if (state & ((1u << KG_CTRL) | (1u << KG_CTRLL) | (1u << KG_CTRLR))) mods |= kModCtrl;
      if (state & (1u << KG_ALT)) mods |= kModAlt;
      return mods;
    });
  }
}

RawTerminal::~RawTerminal() {
  AbsorbLateReplies();
  {
    BlockSignals block;
    RestoreTerminal();
  }
  RestoreSignals();
  ::close(resize_notice.pipe[0]);
  ::close(resize_notice.pipe[1]);
  resize_notice.pipe[0] = resize_notice.pipe[1] = -1;
  terminal_restore.taken = false;
}

void RawTerminal::InstallSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
    action.sa_handler = OnEndingSignal;
    action.sa_flags = 0;
    ::sigaction(sig, &action, &previous_handlers.action[sig]);
    previous_handlers.replaced[sig] = true;
  }
  // SIGWINCH blocked in this thread but while it waits (see ResizeNotice).
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &winch, &before);
  winch_was_blocked_ = sigismember(&before, SIGWINCH) == 1;
  wait_mask_ = before;
  sigdelset(&wait_mask_, SIGWINCH);
  owner_ = ::pthread_self();
  resize_notice.waiter = static_cast<sig_atomic_t>(::syscall(SYS_gettid));
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &previous_handlers.action[SIGWINCH]);
  previous_handlers.replaced[SIGWINCH] = true;
}

void RawTerminal::RestoreSignals() {
  resize_notice.waiter = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!previous_handlers.replaced[sig]) continue;
    ::sigaction(sig, &previous_handlers.action[sig], nullptr);
    previous_handlers.replaced[sig] = false;
  }
  if (!winch_was_blocked_ && ::pthread_equal(owner_, ::pthread_self())) {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ::pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
  }
}

int RawTerminal::Wait(pollfd* fds, int count, int timeout_ms) {
  if (!::pthread_equal(owner_, ::pthread_self())) return ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
  timespec limit{};
  if (timeout_ms >= 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1'000'000;
  }
  return ::ppoll(fds, static_cast<nfds_t>(count), timeout_ms >= 0 ? &limit : nullptr, &wait_mask_);
}

void RawTerminal::AskForKitty() {
  // The kitty query, then the device attributes every terminal answers: a
  // kitty reply before those means the protocol is there. Nothing waits
  // for the answers (a terminal may never send any): they are read with
  // the keys, and a kitty reply switches the protocol on when it comes.
  Write("\x1b[?u\x1b[c");
  asked_ = true;
}

void RawTerminal::AbsorbLateReplies() {
  // A program that ends at once (a folder in use, a wrong folder) may end
  // before the terminal has answered the queries of the start; the answer
  // would then land in the shell as "^[[?1;2c". Wait briefly for it and
  // read it here. A terminal that never answers costs this wait once.
  if (!asked_ || decoder_.SawDeviceAttributes()) return;
  const std::int64_t deadline = NowMs() + kLateReplyWaitMs;
  try {
    while (!decoder_.SawDeviceAttributes()) {
      const std::int64_t now = NowMs();
      if (now >= deadline) break;
      pollfd pfd{in_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(deadline - now)) <= 0) continue;
      if (!ReadWaiting()) break;
    }
  } catch (const TerminalLost&) {
    // Nobody is there to answer.
  }
}

void RawTerminal::NoteReplies() {
  // A terminal that answers as a VT102 (PuTTY, pterm) sends the VT100's PF1
  // to PF4 for the keypad's / * - in application mode, which read as F1 to
  // F4 (F3 would change a quantity); its keypad goes back to numeric mode,
  // as on the Linux console, where it sends its digits and signs.
  if (!modes_.linux_console && !keypad_checked_ && decoder_.SawDeviceAttributes()) {
    keypad_checked_ = true;
    if (decoder_.SawVt102Answer()) Write("\x1b>");
  }
  if (modes_.kitty || modes_.linux_console || !decoder_.SawKittyReply()) return;
  modes_.kitty = true;
  SetOff(modes_);
  Write("\x1b[>1u");
}

RawTerminal::Size RawTerminal::size() const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) return {};
  if (ws.ws_col == 0 || ws.ws_row == 0) return {};
  return {ws.ws_col, ws.ws_row};
}

void RawTerminal::Write(std::string_view bytes) { WriteAll(out_fd_, bytes.data(), bytes.size()); }

void RawTerminal::SetExitText(std::string_view text) {
  const int next = 1 - terminal_restore.exit_text_current.load();
  const std::size_t n = std::min(text.size(), kMaxExitText);
  std::memcpy(terminal_restore.exit_text[next], text.data(), n);
  terminal_restore.exit_text_length[next] = n;
  terminal_restore.exit_is_page[next] = false;
  terminal_restore.exit_text_current.store(next);
}

void RawTerminal::SetExitPage(const Page& page, std::uint32_t changed_rows) {
  TerminalRestore& t = terminal_restore;
  const int next = 1 - t.exit_text_current.load();
  // Each of the two copies takes the rows changed since it was last made.
  t.exit_page_stale[0] |= changed_rows;
  t.exit_page_stale[1] |= changed_rows;
  const std::uint32_t stale = t.exit_page_stale[next];
  constexpr std::uint32_t kAll = (1u << kRows) - 1;
  if ((stale & kAll) == kAll) {
    t.exit_page[next] = page;
  } else {
    for (int row = 1; row <= kRows; ++row)
      if (stale & (1u << (row - 1)))
        std::memcpy(&t.exit_page[next].at(row, 1), &page.at(row, 1), kColumns * sizeof(Cell));
  }
  t.exit_page_stale[next] = 0;
  terminal_restore.exit_is_page[next] = true;
  terminal_restore.exit_text_current.store(next);
}

bool RawTerminal::TakeResize() {
  // The pipe is read only when its signal came: a frame or a key costs no
  // read that finds nothing.
  if (!resized_ && !resize_notice.pending) return false;
  resized_ = false;
  resize_notice.pending = 0;
  DrainResizeNotice();
  return true;
}

bool RawTerminal::WaitForResize(int timeout_ms) {
  const std::int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (resize_notice.pending) {
      resize_notice.pending = 0;
      DrainResizeNotice();
      return true;
    }
    const std::int64_t now = NowMs();
    if (now >= deadline) return false;
    pollfd pfd{resize_notice.pipe[0], POLLIN, 0};
    Wait(&pfd, 1, static_cast<int>(deadline - now));
    DrainResizeNotice();
  }
}

bool RawTerminal::ReadWaiting() {
  pollfd pfd{in_fd_, POLLIN, 0};
  if (::poll(&pfd, 1, 0) <= 0) return false;
  if (pfd.revents & POLLIN) return ReadReady();
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) throw TerminalLost();
  return false;
}

bool RawTerminal::ReadReady() {
  char buffer[512];
  const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    const std::int64_t now_us = NowUs();
    drained_at_us_ = static_cast<std::size_t>(n) < sizeof buffer ? now_us : -1;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), now_us / 1000);
    NoteReplies();
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) throw TerminalLost();
  return errno == EINTR;
}

bool RawTerminal::KeyWaiting() {
  if (decoder_.HasKey()) return true;
  // Everything the terminal had was read a moment ago.
  if (drained_at_us_ >= 0 && NowUs() - drained_at_us_ < kFreshReadUs) return false;
  while (!decoder_.HasKey()) {
    if (!ReadWaiting()) {
      // Nothing more has come: only now may a held Esc count as the key.
      decoder_.Advance(NowMs());
      break;
    }
  }
  return decoder_.HasKey();
}

std::string RawTerminal::ReadKey(int timeout_ms) {
  const bool limited = timeout_ms >= 0;
  const std::int64_t deadline = limited ? NowMs() + timeout_ms : 0;
  // One poll a key: it waits, and what it finds is read at once. Only a
  // poll that finds nothing in its time lets a held Esc count as the key.
  // The clock is read only for a wait that has an end.
  for (;;) {
    if (decoder_.HasKey()) return decoder_.TakeKey();
    std::optional<std::int64_t> wake;
    if (limited) wake = deadline;
    auto earliest = [&wake](std::int64_t t) { wake = wake ? std::min(*wake, t) : t; };
    if (auto held = decoder_.Deadline()) earliest(*held);
    if (timer_) {
      if (auto next = timer_()) earliest(*next);
    }
    // The thread that owns the terminal learns of a resize from the
    // signal, which ends its wait (ResizeNotice); any other, from the pipe.
    const bool owner = ::pthread_equal(owner_, ::pthread_self()) != 0;
    if (owner && resize_notice.pending) {
      resize_notice.pending = 0;
      DrainResizeNotice();
      resized_ = true;
      return "";
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {resize_notice.pipe[0], POLLIN, 0}};
    const int wait =
        wake ? static_cast<int>(std::clamp<std::int64_t>(*wake - NowMs(), 0, 1 << 30)) : -1;
    const int r = Wait(fds, owner ? 1 : 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw TerminalLost();
    }
    if (fds[0].revents & POLLIN) {
      ReadReady();
      continue;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw TerminalLost();
    if (!owner && (fds[1].revents & POLLIN)) {
      DrainResizeNotice();
      if (resize_notice.pending) {
        resize_notice.pending = 0;
        resized_ = true;
        return "";
      }
    }
    if (r == 0) {
      // Nothing came in the time: a held Esc may count as the key now.
      decoder_.Advance(NowMs());
      if (decoder_.HasKey()) return decoder_.TakeKey();
      if (limited && NowMs() >= deadline) return "";
    }
  }
}

}  // namespace quilop
