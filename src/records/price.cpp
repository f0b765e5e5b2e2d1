/*
 * Reads a typed price in one pass, building it in 64 bits so that it can be checked against the
 * 32-bit range before it is narrowed.
 */
#include "records/price.h"

#include <limits>

namespace quilop {

std::optional<std::int32_t> PriceFromText(std::string_view typed) {
  std::int64_t value = 0;
  bool negative = false;
  bool sign_allowed = true;
  bool signed_text = false;
  bool any_digit = false;
  for (char c : typed) {
    if (c == ' ' || c == '\t') continue;
    if (sign_allowed && (c == '-' || c == '+')) {
      negative = c == '-';
      signed_text = true;
      sign_allowed = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    sign_allowed = false;
    any_digit = true;
    value = value * 10 + (c - '0');
    // Past the range already: no need to read on.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (signed_text && !any_digit) return std::nullopt;  // a sign alone
  if (negative) value = -value;
  // The loop lets 2147483648 through because "-2147483648" is a valid price; without the minus
  // sign it is refused here.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace quilop
