// The window toolkit: the few shapes every screen is made of. A text at the
// program's centring column, a double-line frame with a blank interior, and
// framed messages of one, two or three lines around a row. Each routine draws
// in the colours current on the console and changes neither the colours nor
// the saved pages: saving the screen to page 1 before a box and restoring it
// after is the caller's business.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/console.h"

namespace quilop {

// The column where a text of `length` characters starts when centred:
// floor((80 - length) / 2).
int CenterColumn(int length);

// Puts the text on the row from its centring column, without a line end; the
// cursor stays just after it.
void CenterText(Console& con, int row, std::string_view text);

// A double-line frame with corners at (top, left) and (bottom, right), both
// inclusive, every cell strictly inside blanked.
void DrawFrame(Console& con, int top, int left, int bottom, int right);

// Framed messages of one, two or three lines around the given row.
void MessageBox1(Console& con, int row, std::string_view text);
void MessageBox2(Console& con, int row, std::string_view line1, std::string_view line2);
void MessageBox3(Console& con, int row, std::string_view line1, std::string_view line2,
                 std::string_view line3);

// The count characters shown on the row from the column on (characters only);
// "" for a count of 0 or less.
std::string ScreenText(const Console& con, int row, int column, int count);

}  // namespace quilop
