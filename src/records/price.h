// The price rule: a price is a whole number of lire. What the user types
// (the product form's price, the free line's price on the sales screen, a
// price in an imported catalogue) either is one or is refused where it is
// typed; it never becomes another amount ("1.500" is not 2 lire, "2,50" is
// not 250).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quilop {

// The price a typed text holds: blanks anywhere are ignored ("1 500" is
// 1500), nothing at all is 0, an optional sign may stand in front of the
// digits. Nothing for any other text (a point, a comma, a letter) or for a
// number outside the 32-bit range of a price.
std::optional<std::int32_t> PriceFromText(std::string_view typed);

}  // namespace quilop
