// The console: the 80 x 25 colour text screen with its three pages and print
// window, the keyboard and the tones. All drawing goes to the model held
// here; the front end shows page 0 when the program waits for a key.
//
// Printing follows a character terminal: text runs on past column 80 onto
// the next row, and a line end on the last row of the print window scrolls
// the window up. A print that fills the last cell of the window's last row
// does not scroll until a line end or the next character needs the next row.
// Every position is checked: one off the screen fails with kIllegalCall.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal/front_end.h"
#include "platform/terminal/screen.h"

namespace quilop {

class Console {
 public:
  explicit Console(FrontEnd& front_end);

  // Colours 0 to 15 each; the attribute is foreground + 16 x background.
  void SetColors(int foreground, int background);
  void SetColors(Colors colors) { SetColors(colors.foreground, colors.background); }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }

  // Moves the cursor; optionally shows or hides it and sets its scan lines.
  void MoveCursor(int row, int column, std::optional<bool> visible = std::nullopt,
                  std::optional<int> first_line = std::nullopt,
                  std::optional<int> last_line = std::nullopt);
  int CursorRow() const { return cursor_.row; }
  // Column 81 is never reported: after the last column it reads 80.
  int CursorColumn() const { return cursor_.column > kColumns ? kColumns : cursor_.column; }
  const CursorState& Cursor() const { return cursor_; }

  // Writes the text at the cursor in the current colours; the cursor follows.
  void PutText(std::string_view text);
  // The same, then a line end: column 1 of the next row, scrolling the print
  // window when the cursor is on its last row.
  void PutLine(std::string_view text = {});
  // The line end alone, telling the front end nothing: for a routine that
  // writes a run of lines at once.
  void LineEnd();
  // A whole number without a mask: "-" or a blank, the digits, one blank.
  void PutNumber(long long value);
  // A number through a picture mask: literal text around one field of "#"
  // and "," (each one position). The value is rounded to a whole number
  // (halves to even), grouped by three when the field holds a comma and
  // right-aligned; a minus sign takes a position; a value too wide for the
  // field is printed whole after a "%". No line end.
  void PutNumber(std::string_view mask, double value);
  // Blanks up to column n; a line end first when the cursor is already past it.
  void TabTo(int column);

  // Limits scrolling and clearing to rows top to bottom.
  void SetPrintWindow(int top, int bottom);
  void ResetPrintWindow();
  int WindowTop() const { return window_top_; }
  int WindowBottom() const { return window_bottom_; }
  // Blanks the print window in the current colours; cursor to its first row.
  void ClearWindow();

  // Pages 0 (shown), 1 and 2; a copy takes characters and colours.
  void CopyPage(int from, int to);
  const Page& page(int n) const;
  // A copy of page 0, and page 0 put back from such a copy: for a box that
  // opens while pages 1 and 2 already hold someone's saved screen.
  Page Snapshot() const { return pages_[0]; }
  void Restore(const Page& page) {
    pages_[0] = page;
    changed_rows_ = FrontEnd::kAllRows;
  }

  // The character code and the attribute at a cell of page 0.
  int ScreenChar(int row, int column) const;
  int ScreenColor(int row, int column) const;

  // Shows page 0 and waits briefly (in the operating system) for a key:
  // "" when none came, else one character or "\0" + scan code.
  std::string PollKey();
  // Shows page 0 and waits (in the operating system, without a limit) until
  // a key arrives.
  std::string NextKey();

  // A tone of the given pitch for ticks of the 18.2 per second clock; tones
  // play one after another.
  void PlayTone(int hertz, int ticks);

  // Sends page 0 to the terminal now, keys waiting or not: before work that
  // keeps the program away from the keyboard for a while, and at the end.
  void Show();
  // Offers page 0 to the front end during long work (a report over a big
  // day); the front end sends it a few times a second at most.
  void Progress();

  // How long PollKey waits for a key before it answers "".
  static constexpr int kPollTimeoutMs = 250;

  // Something redrawn at every wait for a key, and every period_ms while
  // the wait goes on: a status that may change while the keyboard is idle.
  // It runs just before page 0 is shown; it should draw with PutCells, so
  // the cursor and the colours stay as the screen left them. Without a
  // watch (the default) a wait sleeps in the operating system until a key
  // comes. KeyWaitWatch sets one for a scope.
  void SetKeyWaitWatch(std::function<void()> watch, int period_ms);
  void ClearKeyWaitWatch() { watch_ = {}; }
  bool HasKeyWaitWatch() const { return static_cast<bool>(watch_); }
  // The watch taken away (empty when none), its period in period_ms.
  std::function<void()> TakeKeyWaitWatch(int& period_ms) {
    period_ms = watch_period_ms_;
    return std::exchange(watch_, {});
  }

  // Writes the text into the cells from (row, column) of page 0 in the
  // given attribute, on that row only (what would pass column 80 is left
  // out); the cursor, the colours and the print window are not touched.
  void PutCells(int row, int column, std::string_view text, std::uint8_t attribute);

 private:
  void CheckPosition(int row, int column) const;
  void PutChar(std::uint8_t ch);
  void ScrollWindow();
  std::uint8_t Attribute() const;
  void RowChanged(int row) { changed_rows_ |= 1u << (row - 1); }
  // Tells the front end the rows changed since it was last told.
  const Page& HandOver();

  FrontEnd& front_end_;
  Page pages_[3];
  std::uint32_t changed_rows_ = FrontEnd::kAllRows;  // of page 0, not yet told
  CursorState cursor_;
  int foreground_ = 7;
  int background_ = 0;
  int window_top_ = 1;
  int window_bottom_ = kRows;
  std::function<void()> watch_;
  int watch_period_ms_ = 0;
};

// Sets a key-wait watch on the console for as long as it lives; the watch
// that was there before comes back afterwards.
class KeyWaitWatch {
 public:
  KeyWaitWatch(Console& con, std::function<void()> watch, int period_ms);
  ~KeyWaitWatch();
  KeyWaitWatch(const KeyWaitWatch&) = delete;
  KeyWaitWatch& operator=(const KeyWaitWatch&) = delete;

 private:
  Console& con_;
  std::function<void()> before_;
  int before_period_ms_;
};

}  // namespace quilop
