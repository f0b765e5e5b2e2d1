/*
 * Pins down how TextFile turns bytes into whole lines, text fields and 16-bit numbers, and which
 * failure number a bad read ends in. Most tests feed it bytes from memory; the ones about names
 * and UTF-8 write a real file in a TempFolder. All reads move one shared position through the
 * file, so the order of the expectations in a test is part of what it checks.
 */
#include "platform/storage/text_file.h"

#include <limits>
#include <vector>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;
using testing::TempFolder;
using testing::WriteFile;

TEST(TextFile, MissingFileFailsWithFileNotFound) {
  TempFolder folder;
  EXPECT_EQ(FailureNumber([] { TextFile file("QUILOP.MNU"); }), failure::kFileNotFound);
}

TEST(TextFile, NameMatchesInAnyLetterCase) {
  TempFolder folder;
  // The name on disk is neither all capitals nor all small letters, so trying just those two
  // spellings would not find it.
  WriteFile("TIcKET.FRM", "3\r\n");
  TextFile file("ticket.frm");
  EXPECT_EQ(file.ReadNumber(), 3);
}

TEST(TextFile, WholeLinesKeepCommasQuotesAndBlanks) {
  TextFile file = TextFile::FromBytes("  Vendita, \"subito\"  \r\nlf only\n\r\nlast");
  EXPECT_EQ(file.ReadLine(), "  Vendita, \"subito\"  ");
  EXPECT_EQ(file.ReadLine(), "lf only");
  EXPECT_EQ(file.ReadLine(), "");
  EXPECT_EQ(file.ReadLine(), "last");  // a last line without its line end
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(FailureNumber([&] { file.ReadLine(); }), failure::kInputPastEnd);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct FieldCase {
  const char* name;
  const char* bytes;
  std::vector<std::string> fields;
};

class Fields : public ::testing::TestWithParam<FieldCase> {};

// Reads as many fields as the case lists; then the file must be used up.
TEST_P(Fields, ReadInOrder) {
  TextFile file = TextFile::FromBytes(GetParam().bytes);
  for (const std::string& want : GetParam().fields) EXPECT_EQ(file.ReadField(), want);
  EXPECT_TRUE(file.AtEnd());
}

// A comma or a line end closes exactly one field. In "A," CR LF "B" the comma closes A, the line
// end closes an empty field, and B follows.
INSTANTIATE_TEST_SUITE_P(
    TextFile, Fields,
    ::testing::Values(
        FieldCase{"OnePerLine", "1234\r\nABC\r\n", {"1234", "ABC"}},
        FieldCase{"LeadingBlanksSkippedTrailingDropped", "   AB C  \r\n\tx\r\n", {"AB C", "x"}},
        FieldCase{"CommasSeparate", "15, 0,7 ,14\r\n", {"15", "0", "7", "14"}},
        FieldCase{"QuotedHoldsBlanksAndCommas", " \" A, B \"\r\n", {" A, B "}},
        FieldCase{"AfterClosingQuoteSkippedToComma", "\"AB\"xy,CD\r\n", {"AB", "CD"}},
        FieldCase{"UnclosedQuoteRunsToLineEnd", "\"AB,C\r\nD\r\n", {"AB,C", "D"}},
        FieldCase{"EmptyLineIsEmptyField", "\r\nA\r\n", {"", "A"}},
        FieldCase{"TrailingCommaLeavesEmptyField", "A,\r\nB\r\n", {"A", "", "B"}},
        FieldCase{"LfAloneEndsALine", "A\nB", {"A", "B"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TextFile, FieldThenWholeLineContinuesWhereTheFieldStopped) {
  // Reading 5 also takes its line end, or the next ReadLine would give "". Reading 7 takes just
  // the comma, so ReadLine returns the rest of that line, quotes included.
  TextFile file = TextFile::FromBytes("5\r\nTitolo, con virgola\r\n7,Resto, \"della\" riga\r\n");
  EXPECT_EQ(file.ReadNumber(), 5);
  EXPECT_EQ(file.ReadLine(), "Titolo, con virgola");
  EXPECT_EQ(file.ReadNumber(), 7);
  EXPECT_EQ(file.ReadLine(), "Resto, \"della\" riga");
}

TEST(TextFile, NumberFields) {
  TextFile file = TextFile::FromBytes("abc\r\n12abc\r\n2.5\r\n3.5\r\n-7\r\n 1 0 \r\n\r\n1e2,-32768\r\n");
  EXPECT_EQ(file.ReadNumber(), 0);    // not a number
  EXPECT_EQ(file.ReadNumber(), 12);   // its leading digits
  // Both halves are needed: cutting off would give 2 and 3, rounding up 3 and 4.
  EXPECT_EQ(file.ReadNumber(), 2);    // halves to even
  EXPECT_EQ(file.ReadNumber(), 4);
  EXPECT_EQ(file.ReadNumber(), -7);
  EXPECT_EQ(file.ReadNumber(), 10);   // blanks inside a number are ignored
  EXPECT_EQ(file.ReadNumber(), 0);    // an empty line
  EXPECT_EQ(file.ReadNumber(), 100);
  EXPECT_EQ(file.ReadNumber(), -32768);
  EXPECT_EQ(FailureNumber([&] { file.ReadNumber(); }), failure::kInputPastEnd);
}

TEST(TextFile, NumberBeyond16BitsOverflows) {
  // One above the highest 16-bit value, 32767.
  TextFile file = TextFile::FromBytes("32768\r\n");
  EXPECT_EQ(FailureNumber([&] { file.ReadNumber(); }), failure::kOverflow);
}

TEST(TextFile, FieldPastTheEndFails) {
  TextFile file = TextFile::FromBytes("A\r\n");
  // This takes the line end too, so no empty field is left behind it.
  file.ReadField();
  EXPECT_EQ(FailureNumber([&] { file.ReadField(); }), failure::kInputPastEnd);
  EXPECT_EQ(FailureNumber([] { TextFile::FromBytes("").ReadField(); }), failure::kInputPastEnd);
}

TEST(TextFile, Utf8FileIsReadAsCodePage437) {
  TempFolder folder;
  WriteFile("U.MNU", "\xEF\xBB\xBF" "Quantità\r\nPrezzo in €\r\n");
  TextFile file("U.MNU");
  EXPECT_EQ(file.ReadLine(), "Quantit\x85");  // the byte order mark dropped
  EXPECT_EQ(file.ReadLine(), "Prezzo in ?");  // the euro is not in the code page
}

TEST(TextFile, CodePage437FileIsTakenByteForByte) {
  // 0x85 alone is no UTF-8, so the file is not converted, and neither are
  // box characters.
  TextFile file = TextFile::FromBytes("Quantit\x85 \xCD\xBA\r\n");
  // CD BA would by itself be a valid UTF-8 pair; it stays two characters because the lone 0x85
  // decides for the whole file.
  EXPECT_EQ(file.ReadLine(), "Quantit\x85 \xCD\xBA");
}


}  // namespace
}  // namespace quilop
