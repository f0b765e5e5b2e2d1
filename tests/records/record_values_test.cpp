// The record decoders take a row as the file holds it: a value that does
// not fit its field is refused with a number, never cut to fit.
#include "records/record_values.h"

#include <functional>

#include "records/product_record.h"
#include "records/user_record.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

// The row follows the file's column order: name, password, level, code. Level and name come in as
// a Value so a case can pass the wrong kind; the other two columns fit their fields, so a refusal
// can only come from the column under test.
Row UserRow(Value level, Value name = std::string("Mario")) {
  return {std::move(name), std::string(80, ' '), std::move(level), std::string("001")};
}
// A text shorter than its field is accepted, so the short description does not disturb the cases
// on price and code.
Row ProductRow(Value price, Value code = std::string("A10")) {
  return {std::move(code), std::string("PANE"), std::move(price)};
}

// Two kinds of refusal are told apart: a whole number outside its field's range gives kOverflow,
// while a wrong kind of value, a text too long or a missing column gives kBadColumn.
TEST(RecordDecoders, AValueOutOfItsFieldIsRefused) {
  struct Case {
    const char* what;
    std::function<void()> decode;
    int failure;  // -1: decoded
  };
  const Case cases[] = {
      {"level 2", [] { (void)UserFromRow(UserRow(std::int64_t{2})); }, -1},
      {"level 32767", [] { (void)UserFromRow(UserRow(std::int64_t{32767})); }, -1},
      {"level -32768", [] { (void)UserFromRow(UserRow(std::int64_t{-32768})); }, -1},
      // 65538 is 2 in 16 bits: a supervisor.
      {"level 65538", [] { (void)UserFromRow(UserRow(std::int64_t{65538})); }, failure::kOverflow},
      {"level 32768", [] { (void)UserFromRow(UserRow(std::int64_t{32768})); }, failure::kOverflow},
      {"level -32769", [] { (void)UserFromRow(UserRow(std::int64_t{-32769})); }, failure::kOverflow},
      {"level as a double", [] { (void)UserFromRow(UserRow(2.0)); }, failure::kBadColumn},
      {"level as a text", [] { (void)UserFromRow(UserRow(std::string("2"))); }, failure::kBadColumn},
      {"name of 31", [] { (void)UserFromRow(UserRow(std::int64_t{0}, std::string(31, 'M'))); },
       failure::kBadColumn},
      {"name as a number", [] { (void)UserFromRow(UserRow(std::int64_t{0}, std::int64_t{7})); },
       failure::kBadColumn},
      {"user row of three", [] { (void)UserFromRow(Row{std::string("M"), std::string(), std::int64_t{0}}); },
       failure::kBadColumn},
      {"price 2147483647", [] { (void)ProductFromRow(ProductRow(std::int64_t{2147483647})); }, -1},
      {"price 2147483648", [] { (void)ProductFromRow(ProductRow(std::int64_t{2147483648})); },
       failure::kOverflow},
      {"code of four", [] { (void)ProductFromRow(ProductRow(std::int64_t{1}, std::string("A100"))); },
       failure::kBadColumn},
  };
  // FailureNumber returns -1 when nothing is thrown, so accepted and refused rows go through the
  // same comparison.
  for (const Case& c : cases) EXPECT_EQ(FailureNumber(c.decode), c.failure) << c.what;
  // The table shows only that the lowest level is accepted; this shows that its value and sign
  // arrive unchanged.
  EXPECT_EQ(UserFromRow(UserRow(std::int64_t{-32768})).access_level, -32768);
}

}  // namespace
}  // namespace quilop
