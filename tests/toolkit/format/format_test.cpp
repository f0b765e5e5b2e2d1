/*
 * Checks how numbers become text, how typed text becomes a number, and how a line is printed
 * against the right edge. Most tests walk a table of inputs and expected results, naming the input
 * when one differs. Values out of range are expected to raise a numbered failure, which
 * FailureNumber turns into a value to compare.
 */
#include "toolkit/format/format.h"

#include <cmath>
#include <limits>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

// The number of the failure op throws, or -1 when it throws none.
TEST(FormatThousands, GroupsByThreeFromTheRight) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1500, "1,500"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {-1, "-1"},
      {-500, "-500"},          // no comma after the sign
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {-500000, "-500,000"},
      {std::numeric_limits<std::int32_t>::max(), "2,147,483,647"},
      {std::numeric_limits<std::int32_t>::min(), "-2,147,483,648"},
      // A day's takings past the 32-bit range.
      {2147483648LL, "2,147,483,648"},
      {123456789012LL, "123,456,789,012"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  // The smallest 64-bit value is the hard case: its magnitude has no positive counterpart in the
  // type, so grouping cannot simply negate the value first.
  for (const Case& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(NumberText, BlankOrMinusThenDigits) {
  struct Case {
    long long value;
    const char* number_text;
    const char* digits;
  };
  const Case cases[] = {
      {0, " 0", "0"},
      {7, " 7", "7"},
      {-7, "-7", "-7"},
      {120, " 120", "120"},
      {-32768, "-32768", "-32768"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648", "-2147483648"},
  };
  // The two functions differ only for zero and above, where NumberText puts a blank in the place
  // of the sign: 7 gives " 7" against "7".
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.number_text) << c.value;
    EXPECT_EQ(Digits(c.value), c.digits) << c.value;
  }
}

TEST(PadLeft, RightAlignsOrCutsOnTheRight) {
  struct Case {
    const char* text;
    int width;
    const char* padded;
  };
  const Case cases[] = {
      {"ab", 2, "ab"},
      {"a", 2, " a"},
      {"", 2, "  "},
      {"1,000,000", 7, "1,000,0"},  // too long: the first width characters
      {"12", 5, "   12"},
      {"abc", 0, ""},
      {"abc", -1, ""},
  };
  // The result is exactly width characters long, and a width of zero or less gives an empty
  // string.
  for (const Case& c : cases) EXPECT_EQ(PadLeft(c.text, c.width), c.padded) << c.text << "/" << c.width;
}

TEST(NumberValue, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"1A", 1},        // stops at the letter
      {"A1", 0},        // no digit before the letter
      {" 5", 5},
      {".", 0},         // a lone period is no number
      {"1.500", 1.5},   // the period is the decimal point
      {"1,500", 1},     // a comma is not part of a number
      {"10 000", 10000},
      {"1\t2\r\n3", 123},
      {"- 5", -5},      // blanks are ignored anywhere, after the sign too
      {"+8", 8},
      {"-", 0},
      {"+", 0},
      {".5", 0.5},
      {"-.25", -0.25},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E3", 1000},
      {"1e3", 1000},
      {"2D2", 200},
      {"2d-2", 0.02},
      {"1.5E+1", 15},
      {"1E", 1},        // an exponent without digits does not count
      {"1E+", 1},
      {"1E 2", 100},
      {"12E3x", 12000},
      {"E5", 0},
      {"999", 999},
      {"007", 7},
      {"   ", 0},
      {"--4", 0},       // one sign only
      {"12Ex", 12},
  };
  // Blanks, tabs and line ends drop out before the digits are joined, so "10 000" is 10000. D
  // works as an exponent letter like E: "2d-2" is 2 times 10 to the power -2, or 0.02. Reading
  // stops at the first character that does not fit, and what was read so far counts.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberValue, HugeExponentOverflowsOnConversion) {
  double v = NumberValue("1E400");
  // 1E400 lies beyond the range of a double. Reading it raises nothing and gives infinity; the
  // failure comes only from the conversion to an integer. At the other end 1E-400 quietly becomes
  // zero.
  EXPECT_TRUE(std::isinf(v));
  EXPECT_EQ(FailureNumber([&] { (void)ToInt32(v); }), failure::kOverflow);
  EXPECT_EQ(NumberValue("1E-400"), 0.0);
}

TEST(NumberValue, TypedAmountRoundsHalvesToEven) {
  struct Case {
    const char* text;
    std::int32_t whole;
  };
  // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2, while 3.5 gives 4. 2.51 is no
  // tie and goes up to 3.
  const Case cases[] = {{"0.5", 0}, {"1.5", 2}, {"2.5", 2}, {"-2.5", -2}, {"3.5", 4}, {"2.51", 3}};
  for (const Case& c : cases) EXPECT_EQ(ToInt32(NumberValue(c.text)), c.whole) << c.text;
}

class RightTextTest : public testing::ScreenTest {};

TEST_F(RightTextTest, LastCharacterInColumn79ThenLineEnd) {
  const std::string text = "Totale: 1,234,567";  // 17 characters
  ASSERT_EQ(text.size(), 17u);
  RightText(con, 22, text);
  // Seventeen characters ending in column 79 start in column 79 - 17 + 1 = 63, after 62 blanks.
  EXPECT_EQ(screen.Row(22), testing::Padded(std::string(62, ' ') + text));
  EXPECT_EQ(screen.Text(22, 63, 1), "T");
  EXPECT_EQ(screen.Text(22, 79, 1), "7");
  EXPECT_EQ(con.CursorRow(), 23);
  EXPECT_EQ(con.CursorColumn(), 1);
}

TEST_F(RightTextTest, TextOfEightyCharactersIsOffTheScreen) {
  // Eighty characters ending in column 79 would have to start in column 0, which does not exist.
  EXPECT_EQ(FailureNumber([&] { RightText(con, 5, std::string(80, 'x')); }), failure::kIllegalCall);
}

}  // namespace
}  // namespace quilop
