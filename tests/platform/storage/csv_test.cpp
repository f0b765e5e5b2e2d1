/*
 * Exercises the CSV writer and reader, partly against each other: written text is parsed back and
 * must give the original. The remaining cases feed the reader hand-made input with mixed line
 * ends, bad quoting and either separator. Records carry the line they start on and a problem code,
 * so both are checked beside the fields.
 */
#include "platform/storage/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilop::csv {
namespace {

using Fields = std::vector<std::string>;

// Runs write on a Writer whose sink appends to a string. The flush comes before the return so that
// anything the writer still holds is in the result.
std::string Written(char separator, const std::function<void(Writer&)>& write) {
  std::string out;
  Writer w(separator, [&out](std::string_view bytes) { out += bytes; });
  write(w);
  w.Flush();
  return out;
}

TEST(CsvWriterTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    char separator;
    const char* field;
  } cases[] = {
      {"Birra media", ',', "Birra media"},
      {"Pasta, fagioli", ',', "\"Pasta, fagioli\""},
      {"Pasta, fagioli", ';', "Pasta, fagioli"},
      {"Pasta; fagioli", ';', "\"Pasta; fagioli\""},
      {"Il \"vero\" gnocco", ',', "\"Il \"\"vero\"\" gnocco\""},
      {"due\r\nrighe", ',', "\"due\r\nrighe\""},
      {" 12", ',', "\" 12\""},  // a leading blank is part of a code
      {"", ',', ""},
      // Formulas are shown as text, numbers that are text stay as they are.
      {"=SOMMA(A1:A9)", ',', "'=SOMMA(A1:A9)"},
      {"-20% sconto", ',', "'-20% sconto"},
      {"+39 333", ';', "'+39 333"},
      {"@home", ',', "'@home"},
      {"'=x", ',', "''=x"},
      {"=a,b", ',', "\"'=a,b\""},
      {"l'acqua", ',', "l'acqua"},
      {"12-3", ',', "12-3"},
  };
  // The guard is applied before the quoting: =a,b first becomes '=a,b and is then quoted for its
  // comma. Text that already looks guarded, '=x, gets a second apostrophe, so that taking one away
  // restores it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RenderText(c.text, c.separator), c.field);
    // What the guard adds, UnguardFormula takes away, and nothing else.
    const std::vector<Record> back = Parse(std::string(c.field) + "\r\n", c.separator);
    // The empty text leaves a line with only its CRLF, which must still be one record with one
    // empty field.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(UnguardFormula(back[0].fields.at(0)), c.text);
  }
}

TEST(CsvWriterTest, RowsEndWithCrLfAndNumbersAreWholeDigits) {
  const std::string out = Written(';', [](Writer& w) {
    w.Row({"CODICE", "PREZZO"});
    w.Text("A01");
    w.Number(-2147483648LL);
    w.EndRow();
    w.Blank();
    // Three times 2147483647, so the number must not be cut to 32 bits.
    w.Number(6442450941LL);
    w.EndRow();
    // Fields takes text that is already separated and writes it as it is: the semicolon is not
    // quoted, and the row ends up with three fields.
    w.Fields("a;b");
    w.Text("c");
    w.EndRow();
  });
  EXPECT_EQ(out, "CODICE;PREZZO\r\nA01;-2147483648\r\n;6442450941\r\na;b;c\r\n");
}

TEST(CsvWriterTest, BigOutputReachesTheSinkInChunksAndWhole) {
  std::vector<std::size_t> chunks;
  std::string out;
  Writer w(',', [&](std::string_view bytes) {
    chunks.push_back(bytes.size());
    out += bytes;
  });
  for (int i = 0; i < 200000; ++i) {
    w.Number(i);
    w.Text("Panino con salamella");
    w.EndRow();
  }
  w.Flush();
  // The rows come to about 5.7 million bytes, and the sink must get them in several pieces.
  // Parsing the joined pieces shows that no row was lost or split where they meet.
  EXPECT_GT(chunks.size(), 2u);
  const std::vector<Record> rows = Parse(out, ',');
  ASSERT_EQ(rows.size(), 200000u);
  EXPECT_EQ(rows[123456].fields, (Fields{"123456", "Panino con salamella"}));
  EXPECT_EQ(rows[123456].line, 123457);
}

TEST(CsvReaderTest, ReadsWhatSpreadsheetsWrite) {
  const std::string file =
      "CODICE;DESCRIZIONE;PREZZO\r\n"
      "001;\"Pasta, \"\"fagioli\"\" e cotiche\";1500\r\n"
      "\"002\";\"due\r\nrighe\";\r\n"
      "\r\n"
      ";;\r\n"
      "003;;7\n"
      "004;mac\r"
      "005;ultima senza a capo;0";
  const std::vector<Record> rows = Parse(file, ';');
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].fields, (Fields{"CODICE", "DESCRIZIONE", "PREZZO"}));
  EXPECT_EQ(rows[1].fields, (Fields{"001", "Pasta, \"fagioli\" e cotiche", "1500"}));
  EXPECT_EQ(rows[2].fields, (Fields{"002", "due\r\nrighe", ""}));
  EXPECT_EQ(rows[2].line, 3);
  EXPECT_TRUE(rows[3].Empty());
  EXPECT_EQ(rows[3].line, 5);  // the quoted line end counted
  EXPECT_TRUE(rows[4].Empty());
  EXPECT_EQ(rows[5].fields, (Fields{"003", "", "7"}));
  EXPECT_EQ(rows[6].fields, (Fields{"004", "mac"}));
  EXPECT_EQ(rows[7].fields, (Fields{"005", "ultima senza a capo", "0"}));
  EXPECT_EQ(rows[7].line, 9);
  for (const Record& r : rows) EXPECT_EQ(r.problem, Problem::kNone) << r.line;

  // Empty input has no records, unlike a blank line, while a separator at the end of a line opens
  // one more, empty field.
  EXPECT_TRUE(Parse("", ',').empty());
  EXPECT_EQ(Parse("a,b,\n", ',').at(0).fields, (Fields{"a", "b", ""}));
}

TEST(CsvReaderTest, BadQuotingIsToldOnItsRowAndReadingGoesOn) {
  const std::vector<Record> rows = Parse("a,\"b\"x,c\nd,e\nf,\"never closed\ng,h\n", ',');
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].problem, Problem::kTextAfterQuote);
  EXPECT_EQ(rows[0].line, 1);
  EXPECT_EQ(rows[1].fields, (Fields{"d", "e"}));
  EXPECT_EQ(rows[1].problem, Problem::kNone);
  EXPECT_EQ(rows[2].problem, Problem::kUnclosedQuote);
  EXPECT_EQ(rows[2].line, 3);
}

TEST(CsvReaderTest, SeparatorIsTheOneTheHeadingUses) {
  // The data row has four semicolons against the heading's two commas, yet the heading decides.
  EXPECT_EQ(GuessSeparator("CODICE,DESCRIZIONE,PREZZO\r\n1;2;3;4;5\r\n"), ',');
  EXPECT_EQ(GuessSeparator("CODICE;DESCRIZIONE;PREZZO\r\n"), ';');
  EXPECT_EQ(GuessSeparator("\"A,B,C\";DESCRIZIONE\n"), ';');  // commas in quotes do not count
  EXPECT_EQ(GuessSeparator("CODICE\n"), ',');
}

}  // namespace
}  // namespace quilop::csv
