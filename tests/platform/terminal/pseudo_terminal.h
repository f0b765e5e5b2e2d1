// A pseudo terminal for the tests of the terminal code: the test holds the
// terminal's side, the code under test takes over the other side as it
// would take over stdin and stdout.
//
//   PseudoTerminal pty;
//   RawTerminal terminal({.in_fd = pty.program_fd(), .out_fd = pty.program_fd()});
//   pty.Type("\x1b[B");                      // a key, as the terminal sends it
//   std::string sent = pty.Received();       // what the program wrote so far
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quilop::testing {

class PseudoTerminal {
 public:
  explicit PseudoTerminal(int columns = 80, int rows = 25) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0)
      throw std::runtime_error("no pseudo terminal");
    program_ = ::open(::ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (program_ < 0) throw std::runtime_error("cannot open the pseudo terminal");
    Resize(columns, rows);
  }
  ~PseudoTerminal() {
    ::close(program_);
    ::close(terminal_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The side the program takes over.
  int program_fd() const { return program_; }

  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(terminal_, TIOCSWINSZ, &ws);
  }

  // Sends bytes as the terminal would, and returns once the program's side
  // can read all of them (the pseudo terminal hands them over a moment
  // later), so what the program reads next does not depend on timing. The
  // program must not be reading meanwhile.
  void Type(std::string_view bytes) {
    int before = 0;
    ::ioctl(program_, FIONREAD, &before);
    Send(bytes);
    for (int i = 0; i < 1000; ++i) {
      int waiting = 0;
      ::ioctl(program_, FIONREAD, &waiting);
      if (waiting >= before + static_cast<int>(bytes.size())) return;
      ::usleep(1000);
    }
    throw std::runtime_error("typed bytes never reached the program");
  }

  // Sends bytes as the terminal would, while the program may be reading.
  void Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(terminal_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) throw std::runtime_error("cannot type");
      sent += static_cast<std::size_t>(n);
    }
  }

  // Everything the program wrote since the last call: a mark is written on
  // the program's side and read back, so nothing in flight is missed.
  std::string Received() {
    static constexpr std::string_view kMark = "\x1b_pseudo-terminal-mark\x1b\\";
    if (::write(program_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size()))
      throw std::runtime_error("cannot write the mark");
    std::string seen;
    char buffer[4096];
    for (;;) {
      pollfd pfd{terminal_, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) throw std::runtime_error("the mark never came back");
      const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the terminal side closed");
      seen.append(buffer, static_cast<std::size_t>(n));
      const std::size_t at = seen.find(kMark);
      if (at != std::string::npos) {
        if (at + kMark.size() != seen.size()) throw std::runtime_error("bytes after the mark");
        seen.resize(at);
        return seen;
      }
    }
  }

 private:
  int terminal_ = -1;
  int program_ = -1;
};

}  // namespace quilop::testing
