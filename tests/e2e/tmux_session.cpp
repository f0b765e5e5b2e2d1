/*
 * Drives a program inside a private tmux server by running the tmux client as a child process for
 * each operation. The constructor writes a configuration file, starts the server under a unique
 * socket name and asks it for the path of its socket; the destructor kills the server and removes
 * both files. In between, the members reach the server through Tmux(), which adds the socket name
 * and turns a failed command into an exception. The waits poll a capture or a format against a
 * deadline, and ParsePaneEscapes turns a coloured capture into a grid of cells.
 */
#include "e2e/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quilop::testing {
namespace {

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string output;
};

// Runs a program (looked up on PATH) without a shell and collects what it
// prints on stdout and stderr. TMUX is removed from its environment so a
// test run from inside tmux still starts servers of its own.
RunResult Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the spawn; the cast is there because
  // posix_spawnp takes char* entries, though it does not write to them.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The compared prefixes include the equals sign, so other variables that begin with TMUX, such
  // as TMUX_TMPDIR, stay in the environment.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0 && std::strncmp(*e, "TMUX_PANE=", 10) != 0)
      envp.push_back(*e);
  envp.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps a program started meanwhile by another thread from inheriting the write
  // end and holding back the end of file. The copies made on 1 and 2 do not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  RunResult result;
  // posix_spawnp returns the error number instead of setting errno. The status stays -1, so
  // callers see a program that cannot start as a failed command.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    result.output = std::string("cannot run ") + args[0] + ": " + std::strerror(rc);
    return result;
  }
  char buffer[4096];
  // Reads to end of file before waiting for the child: a child that prints more than the pipe
  // holds would block, and waiting first would never return. End of file can come only because the
  // parent has closed its own write end.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and leaves the -1 in place.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The process id separates test processes, the counter separates sessions within one, and the
// random part guards against names left by an earlier process with the same id.
std::string UniqueName() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return "quilop-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rd() % 1000000);
}

// A final line end adds no empty entry, while empty lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

constexpr auto kPollStep = std::chrono::milliseconds(20);

}  // namespace

// A tmux that is not installed ends in status -1 from Run(), so it needs no case of its own.
bool TmuxSession::Available() { return Run({"tmux", "-V"}).status == 0; }

std::filesystem::path TmuxSession::BuildDir() {
  const char* dir = std::getenv("QUILOP_BUILD_DIR");
  // An empty value counts as unset; otherwise Program() would give a path relative to the current
  // directory.
  if (dir == nullptr || *dir == '\0')
    throw std::runtime_error("QUILOP_BUILD_DIR is not set (ctest sets it)");
  return dir;
}

std::filesystem::path TmuxSession::Program(std::string_view name) { return BuildDir() / name; }

TmuxSession::TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}

TmuxSession::TmuxSession(const std::string& command, Options options)
    : socket_(UniqueName()), columns_(options.columns), rows_(options.rows) {
  config_ = std::filesystem::temp_directory_path() / (socket_ + ".conf");
  {
    // The inner block destroys the stream, which flushes and closes the file before tmux reads it.
    std::ofstream conf(config_);
    conf << "set -g status off\n"
            "set -g extended-keys on\n"
            "set -sg escape-time 10\n"
            "set -g remain-on-exit on\n"
            "set -g history-limit 5000\n";
    if (!conf) throw std::runtime_error("cannot write " + config_.string());
  }
  std::filesystem::path dir =
      options.working_dir.empty() ? std::filesystem::current_path() : options.working_dir;
  // The session starts detached, so no terminal is there to give a size and -x and -y set it. -f
  // replaces the user's own configuration, and -u makes tmux use UTF-8 whatever the locale says.
  std::vector<std::string> args = {"tmux", "-u", "-L", socket_, "-f", config_.string(),
                                   "new-session", "-d", "-s", "e2e",
                                   "-x", std::to_string(columns_), "-y", std::to_string(rows_),
                                   "-c", dir.string()};
  for (const std::string& e : options.environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  args.push_back(command);
  RunResult r = Run(args);
  // A constructor that throws gets no destructor call, so the configuration file is removed here.
  if (r.status != 0) {
    std::filesystem::remove(config_);
    throw std::runtime_error("tmux new-session failed: " + r.output);
  }
  // Asked while the server is alive, because the destructor needs the path after killing it.
  socket_path_ = Format("#{socket_path}");
}

TmuxSession::~TmuxSession() {
  // Calls Run() instead of Tmux(), which would throw on a failed command; an exception must not
  // leave a destructor.
  Run({"tmux", "-L", socket_, "kill-server"});
  std::error_code ec;
  std::filesystem::remove(config_, ec);
  // tmux leaves the socket file of a killed server behind.
  if (!socket_path_.empty()) std::filesystem::remove(socket_path_, ec);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"tmux", "-u", "-L", socket_};
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = Run(full);
  if (r.status != 0) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    throw std::runtime_error("tmux" + line + " failed: " + r.output);
  }
  return r.output;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(std::string_view text) {
  // With -l the text is not looked up as a key name, so "Enter" types five letters.
  Tmux({"send-keys", "-t", "e2e", "-l", std::string(text)});
}

void TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
  static const char* digits = "0123456789abcdef";
  for (char c : bytes) {
    // Plain char may be signed; without the cast a byte from 0x80 up could give a negative index
    // into digits.
    auto b = static_cast<unsigned char>(c);
    // Always two digits: 0x1b gives 1 and 11, so "1b".
    args.push_back(std::string{digits[b >> 4], digits[b & 15]});
  }
  Tmux(args);
}

std::vector<std::string> TmuxSession::Capture() const {
  std::vector<std::string> lines = SplitLines(Tmux({"capture-pane", "-p", "-t", "e2e"}));
  // Makes the count exact by adding empty rows or cutting extra ones, so tests can index any row
  // below rows().
  lines.resize(static_cast<std::size_t>(rows_));
  for (std::string& line : lines) line = TrimRight(line);
  return lines;
}

std::string TmuxSession::CaptureText() const {
  std::string text;
  for (const std::string& line : Capture()) text += line + "\n";
  return text;
}

std::vector<std::string> TmuxSession::CaptureHistory() const {
  std::vector<std::string> lines =
      SplitLines(Tmux({"capture-pane", "-p", "-t", "e2e", "-S", "-"}));
  // Trimming comes first, so that a row of blanks turns empty and the loop below can drop it from
  // the end.
  for (std::string& line : lines) line = TrimRight(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string TmuxSession::CaptureEscapes() const {
  // -N keeps trailing spaces, without which coloured blanks at the end of a row would be missing
  // from the cells.
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"});
}

std::vector<std::vector<PaneCell>> TmuxSession::CaptureCells() const {
  return ParsePaneEscapes(CaptureEscapes(), rows_, columns_);
}

bool TmuxSession::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                            std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is tested before the deadline, so even a zero timeout looks at the screen
    // once.
    if (ready(Capture())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(kPollStep);
  }
}

bool TmuxSession::WaitUntilHistory(
    const std::function<bool(const std::vector<std::string>&)>& ready,
    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready(CaptureHistory())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(kPollStep);
  }
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", "-t", "e2e", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::WaitFor(std::string_view text, std::chrono::milliseconds timeout) const {
  // Rows are searched one at a time and already trimmed: a text that wraps onto the next row, or
  // that ends in the blanks at a row's end, is not found.
  return WaitUntil(
      [text](const std::vector<std::string>& rows) {
        for (const std::string& row : rows)
          if (row.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

bool TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Format("#{pane_dead}") == "1") break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(kPollStep);
  }
  // Give tmux a moment to collect how the program ended.
  for (int i = 0; i < 25; ++i) {
    // The two formats are joined so that either a status or a signal ends the wait. After 25
    // rounds of 20 ms, about half a second plus the tmux calls, the result is true all the same,
    // because the program has ended.
    if (Format("#{pane_dead_status}#{pane_dead_signal}") != "") break;
    Sleep(kPollStep);
  }
  return true;
}

std::optional<int> TmuxSession::ExitStatus() const {
  std::string out =
      Tmux({"display-message", "-p", "-t", "e2e", "#{pane_dead}:#{pane_dead_status}"});
  // "1:3\n" gives 3; "0:\n" is a running program and "1:\n" a dead one without a status, and both
  // give nothing.
  if (out.rfind("1:", 0) != 0) return std::nullopt;
  std::string digits = out.substr(2);
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.pop_back();
  if (digits.empty()) return std::nullopt;
  return std::stoi(digits);
}

int TmuxSession::PanePid() const {
  return std::stoi(Tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"}));
}

void TmuxSession::Resize(int columns, int rows) {
  // Tmux() throws on failure, so the two fields change only after tmux has accepted the size;
  // Capture() and CaptureCells() rely on them.
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
  columns_ = columns;
  rows_ = rows;
}

std::vector<std::vector<PaneCell>> ParsePaneEscapes(std::string_view text, int rows,
                                                    int columns) {
  std::vector<std::vector<PaneCell>> grid(static_cast<std::size_t>(rows),
                                          std::vector<PaneCell>(static_cast<std::size_t>(columns)));
  PaneCell pen;  // the colours in force; tmux carries them from row to row
  int row = 0;
  int col = 0;
  std::size_t i = 0;
  // Splits the parameters at each character that is not a digit and applies the codes in order to
  // pen. "1;38;5;3" becomes 1, 38, 5, 3: bold, then foreground 3.
  auto apply_sgr = [&pen](std::string_view params) {
    std::vector<int> codes;
    int value = 0;
    bool any = false;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      } else {
        codes.push_back(any ? value : 0);
        value = 0;
        any = false;
      }
    }
    // The last parameter has no separator after it. An empty list also lands here as a single 0,
    // so ESC [ m resets the pen.
    codes.push_back(any ? value : 0);
    for (std::size_t k = 0; k < codes.size(); ++k) {
      int code = codes[k];
      if (code == 0) {
        pen = PaneCell{};
      } else if (code == 1) {
        pen.bold = true;
      } else if (code == 22) {
        pen.bold = false;
      } else if (code == 5) {
        pen.blink = true;
      } else if (code == 25) {
        pen.blink = false;
      } else if (code >= 30 && code <= 37) {
        pen.fg = code - 30;
      } else if (code == 39) {
        pen.fg = -1;
      } else if (code >= 40 && code <= 47) {
        pen.bg = code - 40;
      } else if (code == 49) {
        pen.bg = -1;
      } else if (code >= 90 && code <= 97) {
        pen.fg = code - 90 + 8;
      } else if (code >= 100 && code <= 107) {
        pen.bg = code - 100 + 8;
      } else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
        (code == 38 ? pen.fg : pen.bg) = codes[k + 2];
        // Steps over the 5 and the colour number, which would otherwise be read as codes of their
        // own: the 5 would switch blink on.
        k += 2;
      } else if ((code == 38 || code == 48) && k + 4 < codes.size() && codes[k + 1] == 2) {
        k += 4;  // a true colour has no number here
      }
    }
  };
  while (i < text.size() && row < rows) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    if (b == 0x1b) {
      if (i + 1 < text.size() && text[i + 1] == '[') {
        // Parameter and intermediate bytes run from 0x20 to 0x3f, and the byte after them names
        // the sequence. Sequences other than m are stepped over; one cut off by the end of the
        // text ends the loop.
        std::size_t j = i + 2;
        while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
               static_cast<unsigned char>(text[j]) < 0x40)
          ++j;
        if (j < text.size() && text[j] == 'm') apply_sgr(text.substr(i + 2, j - i - 2));
        i = j + 1;
      } else {
        i += 2;  // a two-byte escape (a character set choice): nothing to show
      }
      continue;
    }
    // The lead byte of a UTF-8 character tells its length: 0xC3, which begins è, has 110 as its
    // top bits and gives 2.
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    // Characters past the last column are consumed but not stored, which keeps the write inside
    // the grid.
    if (col < columns) {
      PaneCell cell = pen;
      cell.text = std::string(text.substr(i, len));
      grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = cell;
    }
    ++col;
    i += len;
  }
  return grid;
}

}  // namespace quilop::testing
