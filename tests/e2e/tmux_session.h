// Runs a real program inside a tmux server of its own, for end-to-end tests:
// keys go in with send-keys, the screen comes back with capture-pane.
//
//   if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
//   TmuxSession tmux(TmuxSession::Program("quilop-keys").string());
//   ASSERT_TRUE(tmux.WaitFor("Esc")) << tmux.CaptureText();
//   tmux.SendKeys({"C-IC"});          // tmux key names
//   tmux.SendBytes("\x1b[2;5~");      // raw bytes, for what tmux cannot name
//   std::vector<std::string> rows = tmux.Capture();
//
// Each session has a socket of its own (tmux -L), so sessions run in
// parallel and never touch a tmux server the user has open. The server is
// configured before the program starts: status line off (the pane is the
// whole window, 80 x 25 by default), extended keys on, escape-time 10 ms,
// remain-on-exit on (the pane, its exit status and its text stay readable
// after the program ends). The destructor kills the server and removes its
// socket.
//
// Every wait is a bounded poll of capture-pane; a test that waits for a text
// that never comes fails after the timeout instead of hanging.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilop::testing {

// One cell of a pane as captured with its colours. Colours are ANSI numbers:
// 0 to 7 the normal colours (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white), 8 to 15 their bright forms; -1 is the
// terminal's default colour.
struct PaneCell {
  std::string text = " ";  // the character, UTF-8
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool operator==(const PaneCell&) const = default;
};

class TmuxSession {
 public:
  struct Options {
    // The program's working folder; empty: the current directory.
    std::filesystem::path working_dir;
    // "NAME=value" entries added to the program's environment.
    std::vector<std::string> environment;
    int columns = 80;
    int rows = 25;
  };

  // True when a tmux program can be run here.
  static bool Available();
  // The folder of the built programs: QUILOP_BUILD_DIR (ctest sets it);
  // throws std::runtime_error when it is not set.
  static std::filesystem::path BuildDir();
  // BuildDir() / name.
  static std::filesystem::path Program(std::string_view name);

  // Starts the server and runs command (a shell command line, run by
  // sh -c) in its only pane. Throws std::runtime_error when tmux fails.
  explicit TmuxSession(const std::string& command);
  TmuxSession(const std::string& command, Options options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux names, one key an entry: "Enter", "Escape", "C-IC", "M-o",
  // "F1", "PPage", "BSpace", "a"...
  void SendKeys(const std::vector<std::string>& keys);
  // Text typed literally (UTF-8).
  void SendText(std::string_view text);
  // Bytes delivered to the program exactly as given.
  void SendBytes(std::string_view bytes);

  // The visible rows as text (UTF-8), trailing blanks removed; always
  // exactly rows() entries.
  std::vector<std::string> Capture() const;
  // The same joined with line ends, for failure messages.
  std::string CaptureText() const;
  // The scroll-back history and the visible rows, oldest first, trailing
  // blanks removed and trailing empty rows dropped.
  std::vector<std::string> CaptureHistory() const;
  // capture-pane -p -e: the visible rows with their colour sequences.
  std::string CaptureEscapes() const;
  // The visible rows cell by cell with their colours: rows() rows of
  // columns() cells.
  std::vector<std::vector<PaneCell>> CaptureCells() const;

  // Polls the visible rows until one contains text; false after timeout.
  bool WaitFor(std::string_view text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Polls the visible rows until ready(rows) holds; false after timeout.
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Polls the history and visible rows (as CaptureHistory gives them)
  // until ready(lines) holds; false after timeout. For programs that print
  // lines which scroll off the screen.
  bool WaitUntilHistory(const std::function<bool(const std::vector<std::string>&)>& ready,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // A tmux format of the pane ("#{cursor_x},#{cursor_y}", "#{alternate_on}"...).
  std::string Format(const std::string& format) const;
  // Polls until the program in the pane has ended; false after timeout.
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The exit status of the ended program (tmux's pane_dead_status), or
  // nothing while it runs, when a signal ended it, or when tmux did not
  // collect it: tmux 3.3 now and then marks a pane dead without its status.
  // A test that needs the status reliably runs "program; echo status=$?"
  // and waits for that text.
  std::optional<int> ExitStatus() const;
  // The process id of the pane's program (the sh -c that runs command).
  int PanePid() const;

  // Resizes the window (and so the pane); the program gets SIGWINCH.
  void Resize(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Runs one tmux command on this server; returns what it printed. Throws
  // std::runtime_error when it fails.
  std::string Tmux(const std::vector<std::string>& args) const;
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  std::filesystem::path socket_path_;
  std::filesystem::path config_;
  int columns_;
  int rows_;
};

// Parses capture-pane -e output (rows separated by line ends) into cells;
// the result has rows rows of columns cells, blanks where a row is short.
std::vector<std::vector<PaneCell>> ParsePaneEscapes(std::string_view text, int rows,
                                                    int columns);

}  // namespace quilop::testing
