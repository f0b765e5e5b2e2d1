#include "toolkit/format/format.h"

namespace quilop {

std::string NumberText(long long value) {
  return value < 0 ? DigitText(value, false) : " " + DigitText(value, false);
}

std::string Digits(long long value) { return DigitText(value, false); }

std::string FormatThousands(std::int64_t value) { return DigitText(value, true); }

std::string PadLeft(std::string_view text, int width) {
  if (width <= 0) return {};
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

void RightText(Console& con, int row, std::string_view text) {
  // A text of 80 or more characters would start in column 0 or before, which
  // the console refuses as a position off the screen.
  con.MoveCursor(row, kColumns - static_cast<int>(text.size()));
  con.PutLine(text);
}

}  // namespace quilop
