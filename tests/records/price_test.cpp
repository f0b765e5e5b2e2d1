/*
 * Checks how a typed price becomes a 32-bit number of whole lire, or nothing when the text is no
 * such number.
 */
#include "records/price.h"

#include <gtest/gtest.h>

namespace quilop {
namespace {

TEST(PriceFromText, WholeLireOrNothing) {
  struct Case {
    const char* typed;
    std::optional<std::int32_t> price;
  };
  // Blanks are dropped even between digits and an empty text is 0, but a point or comma refuses
  // the price: 1.500 must not pass as 1 or 1500.
  const Case cases[] = {
      {"1500", 1500},       {"  1500  ", 1500},   {"1 500", 1500},      {"", 0},
      {"   ", 0},           {"0", 0},             {"-250", -250},       {"+7", 7},
      {"2147483647", 2147483647},                 {"-2147483648", -2147483647 - 1},
      {"1.500", std::nullopt},                    {"2,50", std::nullopt},
      {"1.", std::nullopt}, {".5", std::nullopt}, {"12a", std::nullopt}, {"abc", std::nullopt},
      {"1-2", std::nullopt}, {"--1", std::nullopt}, {"-", std::nullopt},
      {"2147483648", std::nullopt},               {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PriceFromText(c.typed), c.price) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace quilop
