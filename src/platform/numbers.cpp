#include "platform/numbers.h"

#include <cmath>
#include <limits>

#include "platform/failure.h"

namespace quilop {

double RoundHalfEven(double value) { return std::nearbyint(value); }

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
