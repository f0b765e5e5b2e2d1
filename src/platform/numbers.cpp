#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/failure.h"

namespace quilop {

namespace {
bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The collected number (sign, digits, point, digits, exponent) as a double.
// from_chars knows no locale, so the decimal point is always ".". A number
// too large for a double is infinite (the whole-number conversions then fail
// with an overflow, as they must); one too small to tell from 0 is 0.
double Parse(std::string_view number) {
  const bool negative = !number.empty() && number.front() == '-';
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    const bool tiny = number.find("e-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  }
  return value;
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
  const bool has_exponent = i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd');
  if (!has_exponent && number.find('.') == std::string::npos) {
    // A whole number of up to 15 digits (what the settings hold) is exact
    // as a double: counted here, without the library's conversion.
    const std::size_t sign = number[0] == '+' || number[0] == '-' ? 1 : 0;
    if (number.size() - sign <= 15) {
      long long whole = 0;
      for (std::size_t k = sign; k < number.size(); ++k) whole = whole * 10 + (number[k] - '0');
      const double value = static_cast<double>(whole);
      return number[0] == '-' ? -value : value;
    }
  }
  if (has_exponent) {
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
  return Parse(number);
}


double RoundHalfEven(double value) {
  // A whole number is its own rounding (-0 stays -0): no call into the
  // maths library for the common case.
  constexpr double kExact = 4503599627370496.0;  // 2^52: every double past it is whole
  if (value > -kExact && value < kExact && static_cast<double>(static_cast<long long>(value)) == value)
    return value;
  return std::nearbyint(value);
}

namespace {
template <typename T>
T ToWhole(double value) {
  double r = RoundHalfEven(value);
  if (!(r >= std::numeric_limits<T>::min() && r <= std::numeric_limits<T>::max()))
    throw Failure(failure::kOverflow);
  return static_cast<T>(r);
}
}  // namespace

std::int16_t ToInt16(double value) { return ToWhole<std::int16_t>(value); }
std::int32_t ToInt32(double value) { return ToWhole<std::int32_t>(value); }

std::string DigitText(long long value, bool grouped) {
  // Work on the magnitude as unsigned so the most negative value survives.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  if (value < 0) out += '-';
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (grouped && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace quilop
