/*
 * Draws centred text, frames and message boxes on the console, moving the cursor before each
 * piece. The message boxes take their width from the longest line, place it with CenterColumn,
 * paint the frame and then write the text. That order matters, since DrawFrame blanks the interior
 * and would erase text written earlier.
 */
#include "toolkit/windows/windows.h"

#include <algorithm>

namespace quilop {
namespace {
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

void PutAt(Console& con, int row, int column, std::string_view text) {
  con.MoveCursor(row, column);
  con.PutText(text);
}

// Counts bytes, so centring is right only for text with one byte per character.
int Length(std::string_view text) { return static_cast<int>(text.size()); }
}  // namespace

int CenterColumn(int length) {
  // Rounded down, also for the odd lengths: floor, not truncation towards 0.
  int twice = kColumns - length;
  // Length 81 gives twice = -1 and column -1, where plain division would give 0.
  return twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
}

void CenterText(Console& con, int row, std::string_view text) {
  PutAt(con, row, CenterColumn(Length(text)), text);
}

void DrawFrame(Console& con, int top, int left, int bottom, int right) {
  // The length 1 is given because these are single characters with no terminating zero.
  PutAt(con, top, left, std::string_view(&kTopLeft, 1));
  PutAt(con, top, right, std::string_view(&kTopRight, 1));
  PutAt(con, bottom, left, std::string_view(&kBottomLeft, 1));
  PutAt(con, bottom, right, std::string_view(&kBottomRight, 1));
  for (int col = left + 1; col <= right - 1; ++col) {
    PutAt(con, top, col, std::string_view(&kHorizontal, 1));
    PutAt(con, bottom, col, std::string_view(&kHorizontal, 1));
  }
  for (int row = top + 1; row <= bottom - 1; ++row) {
    PutAt(con, row, left, std::string_view(&kVertical, 1));
    PutAt(con, row, right, std::string_view(&kVertical, 1));
  }
  // Without this test a negative width would become a huge unsigned size.
  if (right - left - 1 > 0) {
    std::string blanks(static_cast<std::size_t>(right - left - 1), ' ');
    for (int row = top + 1; row <= bottom - 1; ++row) PutAt(con, row, left + 1, blanks);
  }
}

void MessageBox1(Console& con, int row, std::string_view text) {
  int length = Length(text);
  int c = CenterColumn(length);
  // Ten characters fill columns 35 to 44; the frame stands at 33 and 47, leaving one blank on the
  // left and two on the right.
  DrawFrame(con, row - 2, c - 2, row + 2, c + length + 2);
  PutAt(con, row, c, text);
}

void MessageBox2(Console& con, int row, std::string_view line1, std::string_view line2) {
  int length = std::max(Length(line1), Length(line2));
  int c = CenterColumn(length);
  DrawFrame(con, row - 3, c - 2, row + 3, c + length + 2);
  // Each line is centred by its own length, so the shorter one may start to the right of c.
  CenterText(con, row - 1, line1);
  CenterText(con, row + 1, line2);
}

void MessageBox3(Console& con, int row, std::string_view line1, std::string_view line2,
                 std::string_view line3) {
  int length = std::max({Length(line1), Length(line2), Length(line3)});
  int c = CenterColumn(length);
  DrawFrame(con, row - 4, c - 2, row + 4, c + length + 2);
  CenterText(con, row - 2, line1);
  CenterText(con, row, line2);
  CenterText(con, row + 2, line3);
}

std::string ScreenText(const Console& con, int row, int column, int count) {
  std::string out;
  for (int c = column; c < column + count; ++c) out += static_cast<char>(con.ScreenChar(row, c));
  return out;
}

}  // namespace quilop
