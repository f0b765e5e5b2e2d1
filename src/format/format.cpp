#include "format/format.h"

#include <locale.h>

#include <cstdlib>

namespace quilop {

std::string NumberText(long long value) {
  return value < 0 ? DigitText(value, false) : " " + DigitText(value, false);
}

std::string Digits(long long value) { return DigitText(value, false); }

std::string FormatThousands(std::int32_t value) { return DigitText(value, true); }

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

namespace {

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtod in the "C" locale, whatever locale the program runs in, so the
// decimal point is always ".".
double ParseC(const std::string& text) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

double NumberValue(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!IsIgnored(c)) s += c;

  // Collect the longest prefix that fits sign, digits, point, digits,
  // exponent; the exponent only counts when it has a digit.
  std::string number;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  bool any_digit = false;
  while (i < s.size() && IsDigit(s[i])) {
    number += s[i++];
    any_digit = true;
  }
  if (i < s.size() && s[i] == '.') {
    number += s[i++];
    while (i < s.size() && IsDigit(s[i])) {
      number += s[i++];
      any_digit = true;
    }
  }
  if (!any_digit) return 0.0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    bool exponent_digit = false;
    while (j < s.size() && IsDigit(s[j])) {
      exponent += s[j++];
      exponent_digit = true;
    }
    if (exponent_digit) number += exponent;
  }
  return ParseC(number);
}

}  // namespace quilop
