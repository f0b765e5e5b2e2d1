// CSV files as spreadsheets read and write them (RFC 4180): rows of fields
// split by a separator, a field in double quotes when it holds the
// separator, a double quote (written twice) or a line end. Spreadsheets set
// up for Italian use the semicolon, since the comma is their decimal sign.
//
// Both directions work on bytes and know nothing of what the fields mean:
// the writer takes fields already in the encoding the file is to have
// (UTF-8 for the exports), the reader hands them back as they stand in the
// file, and the caller tells the encoding (catalogue_csv.h does).
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quilop::csv {

// --- Writing ---------------------------------------------------------------

// The field as it stands in a row: in double quotes, with each quote inside
// written twice, when it holds the separator, a quote, a line end, or a
// blank at either end (which some spreadsheets would drop); as it is
// otherwise.
//
// A text that a spreadsheet would run as a formula (one starting with =, +,
// - or @, apostrophes in front of those included) gets one more apostrophe in
// front, which spreadsheets show as text: a description typed at the till
// must not become a command on the treasurer's computer. Plain numbers go
// through Writer::Number and are never touched. UnguardFormula undoes it.
void AppendText(std::string& out, std::string_view text, char separator);
std::string RenderText(std::string_view text, char separator);

// The text without the apostrophe AppendText put in front of a formula; any
// other text unchanged.
std::string_view UnguardFormula(std::string_view text);

// Rows of fields, each row ended with CR LF, handed to the sink in chunks of
// about a megabyte (and what is left at Flush). Fields are separated as they
// are added; Fields() takes a run of fields rendered once with RenderText
// and the separator, for text repeated on many rows, and Rows() whole rows.
class Writer {
 public:
  using Sink = std::function<void(std::string_view)>;

  Writer(char separator, Sink sink);
  // Flush() must be called: a sink that fails cannot report from here.
  ~Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  char separator() const { return separator_; }

  void Text(std::string_view text) {
    Separate();
    AppendText(buffer_, text, separator_);
  }
  void Number(std::int64_t value) {
    Separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  void Blank() { Separate(); }
  // Fields rendered already, with the separator between them.
  void Fields(std::string_view rendered) {
    Separate();
    buffer_.append(rendered);
  }
  void Row(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) Text(t);
    EndRow();
  }
  // Whole rows rendered by the caller, separators and CR LF included, for
  // a million rows made without a call per field. Only between rows.
  void Rows(std::string_view rows) {
    Drain();
    if (!rows.empty()) sink_(rows);
  }
  void EndRow() {
    buffer_.append("\r\n", 2);
    row_started_ = false;
    if (buffer_.size() >= kChunk) Drain();
  }
  // Hands every byte still held to the sink.
  void Flush() { Drain(); }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void Separate() {
    if (row_started_) buffer_.push_back(separator_);
    row_started_ = true;
  }
  void Drain();

  char separator_;
  Sink sink_;
  std::string buffer_;
  bool row_started_ = false;
};

// --- Reading ---------------------------------------------------------------

// What can be wrong with the quoting of a row.
enum class Problem {
  kNone,
  kUnclosedQuote,    // a quoted field runs to the end of the file
  kTextAfterQuote,   // a closing quote followed by more than the separator or a line end
};

struct Record {
  int line = 0;  // the file's line where the row starts, from 1
  std::vector<std::string> fields;
  Problem problem = Problem::kNone;
  // True when every field is empty: a blank line, or a row of separators
  // alone, as spreadsheets write for an empty row.
  bool Empty() const;
};

// The rows of a file. Lines end with CR LF, LF or CR alone (outside quotes;
// inside them every byte is kept); a last line without a line end is a row
// too, an empty last line is none. A row with a quoting problem comes with
// the fields read up to it and the problem; reading goes on at the next
// line, except after an unclosed quote, which ends the file.
std::vector<Record> Parse(std::string_view bytes, char separator);

// The separator a file uses, from its first line that is not blank (the
// heading): the semicolon when it stands there more often than the comma
// outside quotes, the comma otherwise.
char GuessSeparator(std::string_view bytes);

}  // namespace quilop::csv
