#include "platform/terminal_front_end.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>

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
      speaker_(terminal_.linux_console()) {
  size_ = terminal_.size();
  if (TooSmall()) {
    // Many terminals can grow on request; a little wait shows whether this
    // one did.
    terminal_.Write("\x1b[8;" + std::to_string(std::max(size_.rows, kRows)) + ";" +
                    std::to_string(std::max(size_.columns, kColumns)) + "t");
    if (terminal_.WaitForResize(500)) size_ = terminal_.size();
  }
  writer_.SetTerminalSize(size_.columns, size_.rows);
  terminal_.SetTimer([this](std::int64_t now) { return PlayDueTones(now); });
  if (TooSmall()) {
    terminal_.Write(TooSmallMessage(size_.columns, size_.rows));
    message_shown_ = true;
  }
}

TerminalFrontEnd::~TerminalFrontEnd() {
  if (speaker_) ::ioctl(terminal_.fd(), KDMKTONE, 0);
  // The terminal's own destructor puts it back and prints the exit text.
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
  last_frame_ms_ = RawTerminal::NowMs();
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
  const std::string frame = writer_.Frame(page_, cursor_);
  if (!frame.empty()) terminal_.Write(frame);
}

void TerminalFrontEnd::Show(const Page& page, const CursorState& cursor) {
  if (!have_page_ || !(page == page_)) terminal_.SetExitText(PageTextForExit(page));
  page_ = page;
  cursor_ = cursor;
  have_page_ = true;
  if (terminal_.TakeResize()) {
    OnResize();
  } else {
    Draw();
  }
}

void TerminalFrontEnd::Progress(const Page& page, const CursorState& cursor) {
  const std::int64_t now = RawTerminal::NowMs();
  PlayDueTones(now);
  const bool resized = terminal_.TakeResize();
  if (!resized && now - last_frame_ms_ < kProgressMs) return;
  // Show skips the exit text when the page equals the last one drawn, so a
  // page drawn here must set it too, or a final message drawn during work
  // would not be the one left on the terminal.
  if (!have_page_ || !(page == page_)) terminal_.SetExitText(PageTextForExit(page));
  page_ = page;
  cursor_ = cursor;
  have_page_ = true;
  if (resized) {
    OnResize();
  } else {
    Draw();
  }
}

std::string TerminalFrontEnd::ReadKey(int timeout_ms) {
  const std::int64_t deadline = RawTerminal::NowMs() + std::max(timeout_ms, 0);
  for (;;) {
    const std::int64_t left = std::max<std::int64_t>(deadline - RawTerminal::NowMs(), 0);
    std::string key = terminal_.ReadKey(static_cast<int>(left));
    if (terminal_.TakeResize()) {
      OnResize();
      if (RawTerminal::NowMs() < deadline) continue;
      return "";
    }
    if (key.empty()) return "";
    if (!TooSmall()) return key;
    // Keys typed while the screen cannot be seen are dropped.
    if (RawTerminal::NowMs() >= deadline) return "";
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
