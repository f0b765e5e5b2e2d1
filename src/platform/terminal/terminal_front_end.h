// The terminal front end, for real use: shows the console's page 0 on the
// controlling terminal and reads its keys.
//
//   TerminalFrontEnd terminal;   // throws std::runtime_error off a terminal
//   Console con(terminal);
//   ... the program ...
//   // the destructor puts the terminal back and prints the last page
//
// The screen is 80 x 25 at the top left of the terminal. A smaller terminal
// is asked once to grow (CSI 8;25;80t); while it stays small it shows, in
// Italian, the size needed and the size found instead of the screen, keys
// typed meanwhile are dropped (nobody can see what they would do), and the
// whole screen comes back once it is large enough. Every resize repaints
// the whole screen.
//
// Frames leave when the program is about to wait for a key and none is
// waiting: in a flood of keys (a paste, a held arrow on a slow link) only
// the page the last of them leads to is sent, and at least every
// kProgressMs while the flood goes on. ShowNow sends at once. During work
// that has gone on for kProgressMs since the last key (a report over a big
// day), Progress sends a frame at most every kProgressMs; the quick work
// after a key (a field redrawn as a character is typed) never sends one.
// Waiting for a key blocks until a key, a signal or a tone that is due.
//
// Tones: on the Linux console real tones (KDMKTONE, one after another from
// a queue, never holding up the keyboard); elsewhere the terminal bell,
// once for a burst of tones such as the two of a beep.
//
// At the end (destructor, also during unwinding) and on SIGTERM, SIGHUP and
// the crash signals the terminal is put back as it was and the last page
// shown is printed on the normal screen (its rows up to the last that is
// not blank), so the last message stays readable.
//
// ReadKey throws TerminalLost (raw_terminal.h) when the terminal is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/ansi_writer.h"
#include "platform/terminal/front_end.h"
#include "platform/terminal/raw_terminal.h"
#include "platform/terminal/tone_queue.h"

namespace quilop {

class TerminalFrontEnd : public FrontEnd {
 public:
  struct Options {
    // The terminal's input and output: stdin and stdout, or a pseudo
    // terminal a test or a benchmark holds.
    int in_fd = 0;
    int out_fd = 1;
    // The clock that paces frames (milliseconds, steady); unset: the
    // terminal's. Tests give one they move by hand.
    std::function<std::int64_t()> clock = nullptr;
  };

  // Takes over the terminal (stdin and stdout unless told otherwise);
  // throws std::runtime_error with an Italian and English message when
  // they are not a terminal.
  TerminalFrontEnd() : TerminalFrontEnd(Options{}) {}
  explicit TerminalFrontEnd(Options options);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  // True when stdin and stdout are a terminal, so the constructor can work.
  static bool IsTerminal() { return RawTerminal::IsTerminal(); }

  void Changed(const Page& page, std::uint32_t rows) override;
  void Show(const Page& page, const CursorState& cursor) override;
  void ShowNow(const Page& page, const CursorState& cursor) override;
  void Progress(const Page& page, const CursorState& cursor) override;
  std::string ReadKey(int timeout_ms) override;
  void Tone(int hertz, int ticks) override;

  // How often a frame goes out at most during long work or a flood of keys,
  // and how long work lasts before it counts as long.
  static constexpr int kProgressMs = 200;

 private:
  enum class Moment { kBeforeKey, kNow, kDuringWork };
  void Present(const Page& page, const CursorState& cursor, Moment moment);
  bool HoldBack();
  void Draw();
  void OnResize();
  bool TooSmall() const;
  std::optional<std::int64_t> PlayDueTones(std::int64_t now_ms);

  RawTerminal terminal_;
  AnsiWriter writer_;
  std::string frame_;  // the bytes of the last frame, its room kept for the next
  std::function<std::int64_t()> clock_;
  Page page_;
  CursorState cursor_;
  // The page the console tells its changed rows of, and those rows not yet
  // copied into page_; the rows of page_ changed since the last frame, and
  // since the last exit page.
  const Page* told_page_ = nullptr;
  std::uint32_t told_rows_ = kAllRows;
  std::uint32_t frame_rows_ = kAllRows;
  std::uint32_t exit_rows_ = kAllRows;
  bool have_page_ = false;
  bool pending_ = false;  // page_ is not on the terminal yet
  RawTerminal::Size size_;
  bool message_shown_ = false;  // the too-small message is on the terminal
  std::int64_t last_frame_ms_ = 0;
  std::int64_t work_since_ms_ = 0;              // when the last key was handed over
  std::optional<std::int64_t> held_since_ms_;  // a frame held back for waiting keys
  bool speaker_ = false;  // KDMKTONE works
  ToneQueue tones_;
  BellLimiter bell_;
};

}  // namespace quilop
