// Turns the console's page 0 into the bytes that show it on an ANSI
// terminal, sending only what changed since the last frame.
//
// The writer keeps a copy of what the terminal shows. Each frame compares
// the page with it and sends, for the cells that differ, the shortest cursor
// moves, colour changes only where the colour differs from the one in
// force, and the glyphs in UTF-8 through the full code page 437 table (a
// control code shows as its glyph, so no control byte ever reaches the
// terminal from the page). When the page moved up by some rows (the print
// window scrolled) the terminal scrolls the same rows itself. Blanks show
// only their background, so a blank whose foreground changed is not resent.
//
// It writes to a string and never touches a terminal, so it is tested and
// measured without one. It assumes autowrap is off (CSI ?7l, the front end
// sets it): writing the last column never scrolls, and the cursor stays on
// that column.
//
// On a terminal larger than 80 x 25 the screen stands at the top left and
// nothing outside it is painted: the clear, the erase to the end of a row
// and the rows a scroll brings in would fill the terminal's whole width or
// height in the page's background, so there the writer clears in the
// terminal's own colours and erases only the screen's cells (CSI n X).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/screen.h"

namespace quilop {

class AnsiWriter {
 public:
  enum class Flavour {
    // xterm and everything like it: 16 foregrounds and 16 backgrounds
    // (90-97, 100-107), the cursor shape by DECSCUSR.
    kXterm,
    // The Linux console: bright foregrounds by bold, bright backgrounds by
    // the blink bit (the frame-buffer console draws it as a bright
    // background; VGA text mode may blink instead), the cursor shape by its
    // own CSI ? n c.
    kLinux,
  };

  explicit AnsiWriter(Flavour flavour = Flavour::kXterm) : flavour_(flavour) {}

  // The bytes that bring the terminal from the last frame to page and
  // cursor. After Invalidate (and at first) they clear the terminal and
  // paint the whole page.
  std::string Frame(const Page& page, const CursorState& cursor);
  // The same bytes appended to out: a caller that keeps one string for
  // every frame allocates nothing a key. Given rows (a bit a row, row 1 the
  // lowest), the rows left out are the ones of the page the last frame
  // was given, unchanged: they are not compared again.
  void AppendFrame(std::string& out, const Page& page, const CursorState& cursor,
                   std::uint32_t rows = (1u << kRows) - 1);
  // Forgets what the terminal shows (start, resize, after something else
  // wrote to it): the next frame repaints everything.
  void Invalidate() { known_ = false; }
  // The size of the terminal (80 x 25 until told otherwise). Takes effect
  // from the next repaint; a resize calls Invalidate anyway.
  void SetTerminalSize(int columns, int rows);

  Flavour flavour() const { return flavour_; }

  // The cursor shape for the scan lines of the text-mode cursor: a thin
  // line for a few lines at the bottom of the cell, a block otherwise.
  static bool IsBlockCursor(int first_line, int last_line);

 private:
  struct Pos {
    int row = 0;  // 0: unknown
    int col = 0;  // 0: unknown (after the last column, or never set)
  };
  void Repaint(std::string& out, const Page& page);
  // The cells of a row that look different, a bit a cell: cell c (from 1)
  // is bit (c - 1) % 64 of bits[(c - 1) / 64]; and what the row's hash
  // gains from the change (RowHash of the new row less that of the old).
  struct RowDiff {
    std::uint64_t bits[2] = {0, 0};
    std::uint64_t hash_change = 0;
    bool Any() const { return (bits[0] | bits[1]) != 0; }
  };
  static RowDiff DiffRow(const Cell* shown, const Cell* page);
  bool Scroll(std::string& out, const Page& page, std::uint32_t changed,
              const std::array<RowDiff, kRows>& diff);
  void MoveTo(std::string& out, int row, int col);
  void SetColours(std::string& out, const Cell& cell);
  bool RowMatches(int shown_row, const Page& page, int row) const;
  void PutCell(std::string& out, int row, int col, const Cell& cell);
  bool SpaceFits(const Cell& cell) const;
  bool AgainFits(int row, int from, int to, std::size_t& bytes) const;
  std::uint64_t ShownHash(int row);

  Flavour flavour_;
  bool wider_ = false;   // the terminal has columns past the screen's 80
  bool larger_ = false;  // ... or rows past its 25
  bool known_ = false;
  Page shown_;
  // The look of each row of shown_ as RowHash makes it, where the bit of
  // the row in stale_ is clear: the scroll search compares rows by these.
  std::array<std::uint64_t, kRows> shown_hash_{};
  std::uint32_t stale_ = ~0u;
  // The hashes of the page's rows made during a frame: those of the rows
  // in page_hashed_.
  std::array<std::uint64_t, kRows> page_hash_{};
  std::uint32_t page_hashed_ = 0;
  Pos pos_;
  int fg_ = -1;  // colours in force on the terminal, -1 unknown
  int bg_ = -1;
  int visible_ = -1;  // cursor visibility shown: -1 unknown
  int block_ = -1;    // cursor shape shown: -1 unknown
};

// The text of a page for the normal screen after the program ends: its rows
// up to the last one that is not blank, trailing blanks removed, in UTF-8,
// each ended by a line feed. "" for an all blank page.
std::string PageTextForExit(const Page& page);
// The same written into out (at most size bytes, cut at a character),
// returning the bytes written: async-signal-safe, for the handler that
// puts the terminal back when a signal ends the program.
std::size_t WritePageTextForExit(const Page& page, char* out, std::size_t size);

// What to show in place of the screen on a terminal smaller than 80 x 25:
// the bytes that clear it and tell, in Italian, the size needed and the
// size found, each line cut to the terminal's width.
std::string TooSmallMessage(int columns, int rows);

}  // namespace quilop
