/*
 * Checks the bytes of a sale line and the text of the receipt counter file against fixed
 * expectations. Line() gives one ordinary sale that the tests alter field by field, and the
 * encoder's output feeds both DecodeSaleLine and SaleLineView, so the two ways of reading are held
 * to the same bytes. The counter tests write and read files in a temporary folder, and the last
 * test covers the file names made from a day.
 */
#include "records/sale_line_record.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "records/day_files.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

// The amount agrees with price and quantity, 1500 * 3 = 4500, and both codes fill their three
// places, so the description is the one field that gets padding.
SaleLineRecord Line() {
  SaleLineRecord line;
  line.receipt_no = 12;
  line.product.codice.Set("A10");
  line.product.descrizione.Set("Birra media");
  line.product.prezzo = 1500;
  line.quantity = 3;
  line.amount = 4500;
  line.operator_code.Set("007");
  return line;
}

TEST(SaleLineRecord, TheFortyFiveBytesOfALine) {
  const std::string bytes = EncodeSaleLine(Line());
  // The lengths are given because a literal with zero bytes would otherwise stop at the first one.
  // Numbers are stored low byte first: 1500 is 0x05DC, so dc 05, and 4500 is 0x1194, so 94 11. The
  // sum is 4 + 3 + 25 + 4 + 2 + 4 + 3 = 45 bytes.
  const std::string expected = std::string("\x0c\x00\x00\x00", 4) + "A10" + "Birra media" +
                               std::string(14, ' ') + std::string("\xdc\x05\x00\x00", 4) +
                               std::string("\x03\x00", 2) + std::string("\x94\x11\x00\x00", 4) +
                               "007";
  ASSERT_EQ(bytes.size(), kSaleLineSize);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(DecodeSaleLine(bytes), Line());
}

TEST(SaleLineRecord, NegativeNumbersAndEveryByteSurviveTheRoundTrip) {
  SaleLineRecord line = Line();
  line.receipt_no = -1;
  line.quantity = -32768;
  // Written as a subtraction because 2147483648 does not fit an int.
  line.amount = -2147483647 - 1;
  line.product.prezzo = 2147483647;
  EXPECT_EQ(DecodeSaleLine(EncodeSaleLine(line)), line);
  // Any 45 bytes decode: a slot of garbage is still a line.
  std::string garbage(45, '\0');
  // The bytes start 200, 237, 18 (274 less 256); 37 is odd, so no value comes twice in the 45.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37 + 200);
  EXPECT_EQ(EncodeSaleLine(DecodeSaleLine(garbage)), garbage);
  EXPECT_EQ(FailureNumber([] { (void)DecodeSaleLine("short"); }), failure::kInputPastEnd);
}

TEST(SaleLineRecord, KindsOfLine) {
  for (const char* code : {"SOM", "som", "Som", "sOM"}) {
    ProductRecord p;
    p.codice.Set(code);
    EXPECT_TRUE(IsFreeLine(p)) << code;
  }
  // The second code has the digit 0 in place of the letter O.
  for (const char* code : {"SO ", "S0M", "A10", "   "}) {
    ProductRecord p;
    p.codice.Set(code);
    EXPECT_FALSE(IsFreeLine(p)) << code;
  }
  const SaleLineRecord cancelled = CancelledLine("001");
  // The 28 blanks are code and description (3 + 25), the 10 zero bytes price, quantity and amount
  // (4 + 2 + 4).
  EXPECT_EQ(EncodeSaleLine(cancelled),
            std::string(4, '\0') + std::string(28, ' ') + std::string(10, '\0') + "001");
}

TEST(SaleLineView, ReadsInPlaceWhatTheDecoderReads) {
  SaleLineRecord negative = Line();
  negative.receipt_no = -7;
  negative.quantity = -2;
  negative.amount = -3000;
  negative.product.prezzo = -1500;
  for (const SaleLineRecord& line : {Line(), negative, CancelledLine("001")}) {
    const std::string bytes = EncodeSaleLine(line);
    // The view is given a bare pointer, so the string is kept in a variable that outlives the
    // checks.
    const SaleLineView view(bytes.data());
    EXPECT_EQ(view.ReceiptNo(), line.receipt_no);
    EXPECT_EQ(view.Product(), EncodeProduct(line.product));
    EXPECT_EQ(view.Code(), line.product.codice.View());
    EXPECT_EQ(view.Price(), line.product.prezzo);
    EXPECT_EQ(view.Quantity(), line.quantity);
    EXPECT_EQ(view.Amount(), line.amount);
    EXPECT_EQ(view.OperatorCode(), line.operator_code.View());
    EXPECT_EQ(view.IsFree(), IsFreeLine(line));
  }
  EXPECT_FALSE(SaleLineView(EncodeSaleLine(Line()).data()).IsCancelled());
  EXPECT_TRUE(SaleLineView(EncodeSaleLine(CancelledLine("001")).data()).IsCancelled());
  // A blank code alone is not a cancelled line: it still counts.
  SaleLineRecord blank = CancelledLine("001");
  blank.amount = 500;
  EXPECT_FALSE(SaleLineView(EncodeSaleLine(blank).data()).IsCancelled());
  // One byte short of a line; Of gets the string with its length and can refuse it, which the
  // constructor taking a pointer cannot.
  EXPECT_EQ(FailureNumber([] { (void)SaleLineView::Of(std::string(44, ' ')); }), failure::kInputPastEnd);
}

// The mask rule of IsFreeLineCode against the plain one (upper-cased, the
// code is SOM), for every byte in every place of the code.
TEST(SaleLineView, TheFreeLineRuleIsSomInAnyLetterCase) {
  // One place varies while the other two keep their right letter, so the result hangs on that byte
  // alone.
  for (int place = 0; place < 3; ++place) {
    for (int b = 0; b < 256; ++b) {
      std::string code = "SOM";
      code[static_cast<std::size_t>(place)] = static_cast<char>(b);
      EXPECT_EQ(IsFreeLineCode(code), UpperAscii(code) == kFreeLineCode) << place << ' ' << b;
    }
  }
  EXPECT_FALSE(IsFreeLineCode("SO"));
  EXPECT_FALSE(IsFreeLineCode("SOMA"));
}

// The tests name their files without a path, so they rely on this folder being the working
// directory.
class ReceiptCounterTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(ReceiptCounterTest, WrittenAsASignBlankTheDigitsAndABlank) {
  WriteReceiptCounter("050324", 7, FileEnv::Real());
  EXPECT_EQ(testing::ReadFile("050324.NUM"), " 7 \r\n");
  // A second write replaces the first number; it is not added after it.
  WriteReceiptCounter("050324", 1234, FileEnv::Real());
  EXPECT_EQ(testing::ReadFile("050324.NUM"), " 1234 \r\n");
  EXPECT_EQ(ReadReceiptCounter("050324"), 1234);
}

TEST_F(ReceiptCounterTest, ReadSkipsBlanksAndLineEndsAndTakesTheFirstNumber) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {
      {" 7 \r\n", 7},  {"\r\n\r\n  12\r\n", 12}, {"8 9", 8},         {"42abc", 42},
      {"", std::nullopt}, {"   \r\n", std::nullopt}, {"abc", std::nullopt},
      {"99999999999", std::nullopt},  // past 32 bits
  };
  for (const Case& c : cases) {
    testing::WriteFile("010101.num", c.text);  // any letter case
    EXPECT_EQ(ReadReceiptCounter("010101"), c.number) << '"' << c.text << '"';
  }
  EXPECT_EQ(ReadReceiptCounter("020202"), std::nullopt);  // missing
}

TEST(DayFiles, NamesAfterTheDay) {
  EXPECT_EQ(DaySalesFileName("050324"), "050324.DAT");
  EXPECT_EQ(ReceiptCounterFileName("050324"), "050324.NUM");
  EXPECT_EQ(WorkTableFileName("050324"), "050324.TMP");
}

}  // namespace
}  // namespace quilop
