#include "platform/terminal/terminal_front_end.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

namespace quilop {
namespace {

RawTerminal::Options TerminalOptions(const TerminalFrontEnd::Options& options) {
  RawTerminal::Options raw;
  raw.in_fd = options.in_fd;
  raw.out_fd = options.out_fd;
  return raw;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(Options options)
    : terminal_(TerminalOptions(options)),
      writer_(terminal_.linux_output() ? AnsiWriter::Flavour::kLinux
                                       : AnsiWriter::Flavour::kXterm),
      clock_(options.clock ? options.clock : [] { return RawTerminal::NowMs(); }),
      speaker_(terminal_.linux_console()) {
  work_since_ms_ = clock_();
  size_ = terminal_.size();
  if (TooSmall()) {
    // Many terminals can grow on request; a little wait shows whether this
    // one did.
    terminal_.Write("\x1b[8;" + std::to_string(std::max(size_.rows, kRows)) + ";" +
                    std::to_string(std::max(size_.columns, kColumns)) + "t");
    if (terminal_.WaitForResize(500)) size_ = terminal_.size();
  }
  writer_.SetTerminalSize(size_.columns, size_.rows);
  terminal_.SetTimer([this]() -> std::optional<std::int64_t> {
    if (!tones_.NextStart()) return std::nullopt;
    return PlayDueTones(RawTerminal::NowMs());
  });
  if (TooSmall()) {
    terminal_.Write(TooSmallMessage(size_.columns, size_.rows));
    message_shown_ = true;
  }
}

TerminalFrontEnd::~TerminalFrontEnd() {
  if (speaker_) ::ioctl(terminal_.fd(), KDMKTONE, 0);
  // A page held back for keys nobody will read is the last one all the
  // same: its text is what stays on the terminal. The terminal's own
  // destructor puts it back and prints that text.
  if (pending_) terminal_.SetExitPage(page_, exit_rows_);
}

bool TerminalFrontEnd::TooSmall() const {
  return size_.columns < kColumns || size_.rows < kRows;
}

void TerminalFrontEnd::OnResize() {
  size_ = terminal_.size();
  writer_.SetTerminalSize(size_.columns, size_.rows);
  writer_.Invalidate();
  message_shown_ = false;
  Draw();
}

void TerminalFrontEnd::Draw() {
  last_frame_ms_ = clock_();
  held_since_ms_.reset();
  // The page's text is made only at the end, from this copy.
  if (have_page_) {
    terminal_.SetExitPage(page_, exit_rows_);
    exit_rows_ = 0;
  }
  if (TooSmall()) {
    if (!message_shown_) {
      terminal_.Write(TooSmallMessage(size_.columns, size_.rows));
      message_shown_ = true;
    }
    return;
  }
  if (message_shown_) {
    writer_.Invalidate();
    message_shown_ = false;
  }
  if (!have_page_) return;
  pending_ = false;
  frame_.clear();
  writer_.AppendFrame(frame_, page_, cursor_, frame_rows_);
  frame_rows_ = 0;
  if (!frame_.empty()) terminal_.Write(frame_);
}

// A frame waits while keys are waiting, so a flood of keys sends the page
// the last of them leads to; but not for ever, or a long paste would look
// like a hang.
bool TerminalFrontEnd::HoldBack() {
  if (!terminal_.KeyWaiting()) return false;
  const std::int64_t now = clock_();
  if (!held_since_ms_) held_since_ms_ = now;
  return now - *held_since_ms_ < kProgressMs;
}

void TerminalFrontEnd::Present(const Page& page, const CursorState& cursor, Moment moment) {
  const bool resized = terminal_.TakeResize();
  // Progress frames belong to long work, a few a second: not to the quick
  // redrawing that follows a key.
  if (moment == Moment::kDuringWork && !resized) {
    const std::int64_t now = clock_();
    if (now - work_since_ms_ < kProgressMs || now - last_frame_ms_ < kProgressMs) return;
  }
  if (&page == told_page_) {
    // Only the rows the console changed.
    for (int row = 1; row <= kRows; ++row)
      if (told_rows_ & (1u << (row - 1)))
        std::memcpy(&page_.at(row, 1), &page.at(row, 1), kColumns * sizeof(Cell));
  } else {
    page_ = page;
    told_page_ = nullptr;
    told_rows_ = kAllRows;
  }
  frame_rows_ |= told_rows_;
  exit_rows_ |= told_rows_;
  told_rows_ = 0;
  cursor_ = cursor;
  have_page_ = true;
  pending_ = true;
  if (resized) {
    OnResize();
  } else if (moment != Moment::kBeforeKey || !HoldBack()) {
    Draw();
  }
}

void TerminalFrontEnd::Changed(const Page& page, std::uint32_t rows) {
  if (&page == told_page_) {
    told_rows_ |= rows;
  } else {
    // A page not told of before: all of it is new to page_.
    told_page_ = &page;
    told_rows_ = kAllRows;
  }
}

void TerminalFrontEnd::Show(const Page& page, const CursorState& cursor) {
  Present(page, cursor, Moment::kBeforeKey);
}

void TerminalFrontEnd::ShowNow(const Page& page, const CursorState& cursor) {
  Present(page, cursor, Moment::kNow);
}

void TerminalFrontEnd::Progress(const Page& page, const CursorState& cursor) {
  if (tones_.NextStart()) PlayDueTones(RawTerminal::NowMs());
  Present(page, cursor, Moment::kDuringWork);
}

std::string TerminalFrontEnd::ReadKey(int timeout_ms) {
  const bool limited = timeout_ms >= 0;
  const std::int64_t deadline = limited ? RawTerminal::NowMs() + timeout_ms : 0;
  for (;;) {
    // The frame held back goes out before the program waits.
    if (pending_ && !HoldBack()) Draw();
    int left = RawTerminal::kNoTimeLimit;
    if (limited)
      left = static_cast<int>(std::max<std::int64_t>(deadline - RawTerminal::NowMs(), 0));
    std::string key = terminal_.ReadKey(left);
    if (terminal_.TakeResize()) {
      OnResize();
      // A key read with the resize (two came in one read, the signal in
      // between) is the program's as any other.
      if (key.empty()) {
        if (!limited || RawTerminal::NowMs() < deadline) continue;
        return "";
      }
    }
    if (key.empty()) {
      if (limited) return "";
      continue;
    }
    if (!TooSmall()) {
      work_since_ms_ = clock_();
      return key;
    }
    // Keys typed while the screen cannot be seen are dropped.
    if (limited && RawTerminal::NowMs() >= deadline) return "";
  }
}

std::optional<std::int64_t> TerminalFrontEnd::PlayDueTones(std::int64_t now_ms) {
  while (auto tone = tones_.Due(now_ms)) {
    if (::ioctl(terminal_.fd(), KDMKTONE, ToneQueue::KdMkTone(*tone)) != 0) {
      // Not allowed here after all: the bell from now on.
      speaker_ = false;
      tones_.Clear();
      if (bell_.Ring(now_ms)) terminal_.Write("\a");
      break;
    }
  }
  return tones_.NextStart();
}

void TerminalFrontEnd::Tone(int hertz, int ticks) {
  const std::int64_t now = RawTerminal::NowMs();
  if (speaker_) {
    tones_.Add(hertz, ticks, now);
    PlayDueTones(now);
    return;
  }
  if (hertz > 0 && ticks > 0 && bell_.Ring(now)) terminal_.Write("\a");
}

}  // namespace quilop
