/*
 * Keeps the screen as a model of pages, cursor, colours and print window, and passes page 0 to the
 * front end. Printing writes cells at the cursor and marks their rows in changed_rows_; whatever
 * alters page 0 must mark its rows too, since HandOver reports just those and then forgets them.
 * Column 81 is a legal inner state for a wrap still to come, which the next character or line end
 * settles. A wait for a key runs the watch, shows the page, then reads.
 */
#include "platform/terminal/console.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"
#include "platform/numbers.h"

namespace quilop {

Console::Console(FrontEnd& front_end) : front_end_(front_end) {}

void Console::CheckPosition(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns)
    throw Failure(failure::kIllegalCall, "position off the screen");
}

// The largest pair, 15 on 15, gives 15 + 16 * 15 = 255, so checked colours fit the byte; 7 on 1
// gives 23.
std::uint8_t Console::Attribute() const {
  return static_cast<std::uint8_t>(foreground_ + 16 * background_);
}

void Console::SetColors(int foreground, int background) {
  if (foreground < 0 || foreground > 15 || background < 0 || background > 15)
    throw Failure(failure::kIllegalCall, "colour out of range");
  foreground_ = foreground;
  background_ = background;
}

void Console::MoveCursor(int row, int column, std::optional<bool> visible,
                         std::optional<int> first_line, std::optional<int> last_line) {
  // All checks come before the first assignment, so a refused call leaves the cursor as it was.
  CheckPosition(row, column);
  auto check_line = [](std::optional<int> line) {
    if (line && (*line < 0 || *line > 31)) throw Failure(failure::kIllegalCall, "scan line");
  };
  check_line(first_line);
  check_line(last_line);
  cursor_.row = row;
  cursor_.column = column;
  if (visible) cursor_.visible = *visible;
  if (first_line) cursor_.first_line = *first_line;
  if (last_line) cursor_.last_line = *last_line;
}

// Has to run before the front end gets the page, so callers pass its result as the argument of
// Show, ShowNow or Progress.
const Page& Console::HandOver() {
  front_end_.Changed(pages_[0], changed_rows_);
  changed_rows_ = 0;
  return pages_[0];
}

void Console::ScrollWindow() {
  Page& page = pages_[0];
  for (int row = window_top_; row <= window_bottom_; ++row) RowChanged(row);
  // Copies from the top down, so each row is read before it is overwritten; a one-row window skips
  // this and is just blanked.
  for (int row = window_top_; row < window_bottom_; ++row)
    for (int col = 1; col <= kColumns; ++col) page.at(row, col) = page.at(row + 1, col);
  for (int col = 1; col <= kColumns; ++col) page.at(window_bottom_, col) = Cell{' ', Attribute()};
}

void Console::LineEnd() {
  cursor_.column = 1;
  if (cursor_.row >= window_bottom_) {
    // On (or below) the window's last row the window scrolls up; the cursor
    // stays on its last row.
    ScrollWindow();
    cursor_.row = window_bottom_;
  } else {
    ++cursor_.row;
  }
}

void Console::PutChar(std::uint8_t ch) {
  if (cursor_.column > kColumns) LineEnd();  // the pending wrap of a full row
  pages_[0].at(cursor_.row, cursor_.column) = Cell{ch, Attribute()};
  RowChanged(cursor_.row);
  ++cursor_.column;
}

void Console::PutText(std::string_view text) {
  // As PutChar a character at a time, a row's part at once.
  const std::uint8_t attr = Attribute();
  while (!text.empty()) {
    if (cursor_.column > kColumns) LineEnd();  // the pending wrap of a full row
    // At least 1, since the wrap above leaves the column at 80 or less, so the loop ends. From
    // column 78, ten characters go as 3, then 7 on the next row.
    const std::size_t n =
        std::min(text.size(), static_cast<std::size_t>(kColumns + 1 - cursor_.column));
    Cell* cell = &pages_[0].at(cursor_.row, cursor_.column);
    for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
    RowChanged(cursor_.row);
    cursor_.column += static_cast<int>(n);
    text.remove_prefix(n);
  }
}

void Console::PutLine(std::string_view text) {
  PutText(text);
  LineEnd();
  front_end_.Progress(HandOver(), cursor_);
}

void Console::PutNumber(long long value) {
  std::string text = value < 0 ? "" : " ";
  text += DigitText(value, false);
  text += ' ';
  PutText(text);
}

void Console::PutNumber(std::string_view mask, double value) {
  auto is_field = [](char c) { return c == '#' || c == ','; };
  std::size_t begin = mask.find('#');
  if (begin == std::string_view::npos) {  // a mask without a field prints as literal text
    PutText(mask);
    return;
  }
  // The field is the unbroken run that starts at the first "#"; a comma before it or a "#" after
  // it is literal text.
  std::size_t end = begin;
  while (end < mask.size() && is_field(mask[end])) ++end;
  std::string_view before = mask.substr(0, begin);
  std::string_view field = mask.substr(begin, end - begin);
  std::string_view after = mask.substr(end);
  bool grouped = field.find(',') != std::string_view::npos;
  double rounded = RoundHalfEven(value);
  std::string digits;
  // 9.2e18 lies just under the long long limit of about 9.22e18, so the cast cannot overflow; NaN,
  // infinities and larger values take the "0" branch.
  if (std::isfinite(rounded) && std::fabs(rounded) < 9.2e18) {
    digits = DigitText(static_cast<long long>(rounded), grouped);
  } else {
    digits = "0";
  }
  std::string text(before);
  // With the mask "####", 42 is padded to "  42", while 12345, one digit too wide, becomes
  // "%12345".
  if (digits.size() > field.size()) {
    text += '%';
    text += digits;
  } else {
    text += std::string(field.size() - digits.size(), ' ');
    text += digits;
  }
  text += after;
  PutText(text);
}

void Console::TabTo(int column) {
  if (column < 1 || column > kColumns) throw Failure(failure::kIllegalCall, "tab column");
  // From column 10, TabTo(5) ends the line and writes 4 blanks; already at the target column, it
  // does nothing.
  if (cursor_.column > column) LineEnd();
  while (cursor_.column < column) PutChar(' ');
}

void Console::SetPrintWindow(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom)
    throw Failure(failure::kIllegalCall, "print window");
  window_top_ = top;
  window_bottom_ = bottom;
  cursor_.row = top;
  cursor_.column = 1;
}

void Console::ResetPrintWindow() { SetPrintWindow(1, kRows); }

void Console::ClearWindow() {
  for (int row = window_top_; row <= window_bottom_; ++row) {
    for (int col = 1; col <= kColumns; ++col) pages_[0].at(row, col) = Cell{' ', Attribute()};
    RowChanged(row);
  }
  cursor_.row = window_top_;
  cursor_.column = 1;
}

void Console::CopyPage(int from, int to) {
  if (from < 0 || from > 2 || to < 0 || to > 2) throw Failure(failure::kIllegalCall, "page");
  pages_[to] = pages_[from];
  if (to == 0) changed_rows_ = FrontEnd::kAllRows;
}

const Page& Console::page(int n) const {
  if (n < 0 || n > 2) throw Failure(failure::kIllegalCall, "page");
  return pages_[n];
}

int Console::ScreenChar(int row, int column) const {
  CheckPosition(row, column);
  return pages_[0].at(row, column).ch;
}

int Console::ScreenColor(int row, int column) const {
  CheckPosition(row, column);
  return pages_[0].at(row, column).attr;
}

void Console::Show() { front_end_.ShowNow(HandOver(), cursor_); }

void Console::Progress() { front_end_.Progress(HandOver(), cursor_); }

std::string Console::PollKey() {
  if (watch_) watch_();
  front_end_.Show(HandOver(), cursor_);
  return front_end_.ReadKey(kPollTimeoutMs);
}

std::string Console::NextKey() {
  // Without a watch it waits in the operating system until a key comes: an
  // idle till neither wakes nor compares screens. With one it wakes every
  // period to let the watch redraw, and shows what changed.
  for (;;) {
    if (watch_) watch_();
    front_end_.Show(HandOver(), cursor_);
    std::string k = front_end_.ReadKey(watch_ ? watch_period_ms_ : FrontEnd::kNoTimeLimit);
    if (!k.empty()) return k;
  }
}

void Console::SetKeyWaitWatch(std::function<void()> watch, int period_ms) {
  // A period of 0 would leave NextKey looping without a real wait, and -1 is kNoTimeLimit, which
  // would never wake the watch.
  if (period_ms <= 0) throw Failure(failure::kIllegalCall, "key wait watch period");
  watch_ = std::move(watch);
  watch_period_ms_ = period_ms;
}

void Console::PutCells(int row, int column, std::string_view text, std::uint8_t attribute) {
  CheckPosition(row, column);
  if (!text.empty()) RowChanged(row);
  for (char c : text) {
    if (column > kColumns) break;
    pages_[0].at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
  }
}

// Scopes must nest, the last one opened ending first, or an older watch would come back over a
// newer one. The console must outlive the object.
KeyWaitWatch::KeyWaitWatch(Console& con, std::function<void()> watch, int period_ms)
    : con_(con), before_period_ms_(0) {
  // The console keeps no getter for the watch itself: take it over and give
  // it back by moving.
  before_ = con.TakeKeyWaitWatch(before_period_ms_);
  con.SetKeyWaitWatch(std::move(watch), period_ms);
}

KeyWaitWatch::~KeyWaitWatch() {
  // A watch taken over had its period checked when it was set, so setting it again does not throw.
  // Without one the period may still be 0, which SetKeyWaitWatch refuses.
  if (before_)
    con_.SetKeyWaitWatch(std::move(before_), before_period_ms_);
  else
    con_.ClearKeyWaitWatch();
}

void Console::PlayTone(int hertz, int ticks) {
  front_end_.Show(HandOver(), cursor_);
  front_end_.Tone(hertz, ticks);
}

}  // namespace quilop
