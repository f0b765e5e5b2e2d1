// The screen model shared by the console and its front ends: a page of
// 25 x 80 cells, each a code page 437 character and an attribute
// (foreground + 16 x background), and the state of the cursor.
#pragma once

#include <array>
#include <cstdint>

namespace quilop {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // light grey on black
  bool operator==(const Cell&) const = default;
};

struct Page {
  std::array<Cell, kRows * kColumns> cells{};
  // Rows and columns count from 1, as everywhere on the screen.
  Cell& at(int row, int column) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& at(int row, int column) const {
    return cells[(row - 1) * kColumns + (column - 1)];
  }
  bool operator==(const Page&) const = default;
};

// A foreground and a background colour, 0 to 15 each.
struct Colors {
  int foreground = 7;
  int background = 0;
  bool operator==(const Colors&) const = default;
};

struct CursorState {
  int row = 1;
  int column = 1;
  bool visible = true;
  int first_line = 6;  // scan lines of the cursor block, 0 to 31
  int last_line = 7;
  bool operator==(const CursorState&) const = default;
};

}  // namespace quilop
