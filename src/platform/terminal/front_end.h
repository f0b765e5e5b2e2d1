// What shows the console's page 0 to a person and delivers the keys: the
// terminal front end for real use, the scripted front end for tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/terminal/screen.h"

namespace quilop {

// Thrown by a front end that can give no more keys: the terminal went away,
// or a test's key script ran out. It is no failure of the program, so the
// error trap lets it pass to whoever started the run.
struct NoMoreKeys : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The rows of page that changed since the last call for it, a bit a row
  // (row 1 the lowest): the console tells this before each page it hands
  // over (Show, ShowNow, Progress), so a front end that keeps a copy of the
  // page copies and compares only those rows. One that is told nothing
  // about a page takes it all.
  virtual void Changed(const Page& page, std::uint32_t rows) {
    (void)page;
    (void)rows;
  }
  static constexpr std::uint32_t kAllRows = (1u << kRows) - 1;

  // Shows the page and the cursor. The console calls it before every wait for
  // a key, so output leaves the program only when it waits. A front end may
  // hold the frame back while a key is already waiting: the page that key
  // leads to is the one worth showing.
  virtual void Show(const Page& page, const CursorState& cursor) = 0;

  // Shows the page and the cursor at once, keys waiting or not: before work
  // that keeps the program from the keyboard for a while (opening the
  // tables, printing), and at the end.
  virtual void ShowNow(const Page& page, const CursorState& cursor) { Show(page, cursor); }

  // Called as the console draws during work (every printed line); a front
  // end that shows a real screen sends a frame a few times a second once the
  // work has gone on for a while (a report over a big day), never in the
  // middle of the quick work that follows a key.
  virtual void Progress(const Page& page, const CursorState& cursor) {
    (void)page;
    (void)cursor;
  }

  // Waits at most timeout_ms for a key (kNoTimeLimit: until one comes); ""
  // when none came in that time. Keys are one character, or the character 0
  // and a scan code. A front end must block in the operating system while
  // it waits, never spin.
  virtual std::string ReadKey(int timeout_ms) = 0;
  static constexpr int kNoTimeLimit = -1;

  // Plays a tone of the given pitch for ticks of the 18.2 per second clock.
  virtual void Tone(int hertz, int ticks) = 0;
};

}  // namespace quilop
