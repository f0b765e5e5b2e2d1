/*
 * Reads lines from standard input, with the terminal's echo switched off when the text must stay
 * hidden. AskHidden keeps the old terminal settings and signal handlers in globals, where the
 * signal handler finds them to undo both, so two calls must not overlap.
 */
#include "platform/terminal/hidden_line.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>

namespace quilop {
namespace {

constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal as it was, for the signal handler: set before echo goes off.
termios g_saved;
volatile sig_atomic_t g_echo_off = 0;
std::array<struct sigaction, kSignals.size()> g_before;
std::array<bool, kSignals.size()> g_caught{};

void PutBackHandlers() {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (g_caught[i]) ::sigaction(kSignals[i], &g_before[i], nullptr);
}

// Async-signal-safe calls only: the echo back, the handler that was there
// before, and the signal again (delivered as this handler returns).
void RestoreEchoAndRaise(int sig) {
  if (g_echo_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
  ::raise(sig);
}

}  // namespace

std::optional<std::string> ReadInputLine() {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> AskHidden(std::string_view prompt) {
  std::cerr << prompt << std::flush;
  termios t;
  const bool tty = ::tcgetattr(STDIN_FILENO, &t) == 0;
  if (tty) {
    g_saved = t;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndRaise;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      g_caught[i] = false;
      // Fills g_before[i] before the new handler goes in, since that handler puts this entry back
      // if the signal arrives at once. An ignored signal, such as SIGHUP under nohup, stays
      // ignored.
      if (::sigaction(kSignals[i], nullptr, &g_before[i]) != 0 || g_before[i].sa_handler == SIG_IGN) continue;
      g_caught[i] = ::sigaction(kSignals[i], &restore, nullptr) == 0;
    }
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_lflag |= ECHONL;
    // Set before echo goes off: a signal between the two steps then just restores settings that
    // are still in force.
    g_echo_off = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
  }
  std::optional<std::string> line = ReadInputLine();
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_echo_off = 0;
    // Comes last: with the old handlers back first, a signal could end the program while echo is
    // still off.
    PutBackHandlers();
  }
  return line;
}

}  // namespace quilop
