/*
 * Feeds ticket forms to ReadTicketForm, mostly from memory and at the end from a file on disk. A
 * form is read strictly in order: the margin, a count and that many header lines, then a count and
 * that many footer lines, so a wrong count shifts all that follows.
 */
#include "records/ticket_form.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

TicketForm FromBytes(std::string_view bytes) {
  TextFile file = TextFile::FromBytes(bytes);
  return ReadTicketForm(file);
}

TEST(TicketForm, MarginHeaderAndFooterLinesTakenWhole) {
  // The count of 2 takes in the empty line too. Blanks, comma and quotes stay in the text, and
  // what follows the last footer line is not read.
  const TicketForm form = FromBytes("  5\r\n2\r\n  Festa, di \"tutti\"  \r\n\r\n1\r\nGrazie\r\nignorato\r\n");
  EXPECT_EQ(form.margin, 5);
  EXPECT_EQ(form.header, (std::vector<std::string>{"  Festa, di \"tutti\"  ", ""}));
  EXPECT_EQ(form.footer, (std::vector<std::string>{"Grazie"}));
}

TEST(TicketForm, LineFeedsAloneAndUtf8AsAModernEditorWritesThem) {
  // The literal is split after BF because the digit 3 would otherwise be read as part of the
  // hexadecimal escape.
  const TicketForm form = FromBytes("\xEF\xBB\xBF" "3\n1\nCaffè e già\n0\n");
  EXPECT_EQ(form.margin, 3);
  EXPECT_EQ(form.header, (std::vector<std::string>{"Caff\x8A e gi\x85"}));
  EXPECT_TRUE(form.footer.empty());
  // Code page 437 as it stands.
  EXPECT_EQ(FromBytes("1\r\n1\r\nCaff\x8A\r\n0\r\n").header, (std::vector<std::string>{"Caff\x8A"}));
}

TEST(TicketForm, CountsOfZeroOrBelowReadNoLine) {
  // The count of -2 takes no line, so the next line is already the footer count.
  const TicketForm form = FromBytes("0\r\n-2\r\n0\r\n");
  EXPECT_EQ(form.margin, 0);
  EXPECT_TRUE(form.header.empty());
  EXPECT_TRUE(form.footer.empty());
}

TEST(TicketForm, TenLinesAtMostAndNoLineMissing) {
  std::string ten = "1\r\n10\r\n";
  for (int i = 0; i < 10; ++i) ten += "riga\r\n";
  EXPECT_EQ(FromBytes(ten + "0\r\n").header.size(), 10u);
  // No lines follow the 11, yet the failure is not kInputPastEnd: the limit is checked before any
  // line is read.
  EXPECT_EQ(FailureNumber([] { FromBytes("1\r\n11\r\n"); }), failure::kBadTicketForm);
  EXPECT_EQ(FailureNumber([] { FromBytes("1\r\n0\r\n11\r\n"); }), failure::kBadTicketForm);
  // A file that ends before the lines its counts announce.
  EXPECT_EQ(FailureNumber([] { FromBytes("1\r\n2\r\nuna\r\n"); }), failure::kInputPastEnd);
  EXPECT_EQ(FailureNumber([] { FromBytes("1\r\n0\r\n"); }), failure::kInputPastEnd);
  EXPECT_EQ(FailureNumber([] { FromBytes(""); }), failure::kInputPastEnd);
  EXPECT_EQ(FailureNumber([] { FromBytes("99999\r\n0\r\n0\r\n"); }), failure::kOverflow);
}

TEST(TicketForm, TheFileInAnyLetterCaseOrAFailureWhenMissing) {
  testing::TempFolder folder;
  EXPECT_EQ(FailureNumber([] { ReadTicketForm(); }), failure::kFileNotFound);
  testing::WriteFile("ticket.frm", "2\r\n0\r\n1\r\nfine\r\n");
  const TicketForm form = ReadTicketForm();
  EXPECT_EQ(form.margin, 2);
  EXPECT_EQ(form.footer, (std::vector<std::string>{"fine"}));
}

}  // namespace
}  // namespace quilop
