/*
 * Loads a whole text into memory, converting it when it looks like UTF-8, and then reads it front
 * to back. ReadLine, ReadField and ReadNumber share the one position pos_, so they can be mixed,
 * and each picks up where the last one stopped. Reading at the end of the text throws a Failure.
 * TextNumber does the number parsing and depends on no file state.
 */
#include "platform/text_file.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fixed_text.h"
#include "platform/numbers.h"

namespace quilop {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What the number rule ignores wherever it stands.
bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TextFile::TextFile(std::string_view name) { Take(ReadWholeFile(name)); }

TextFile TextFile::FromBytes(std::string_view bytes) {
  TextFile file;
  file.Take(bytes);
  return file;
}

void TextFile::Take(std::string_view bytes) {
  if (cp437::LooksLikeUtf8(bytes)) {
    // The mark goes before the conversion, or it would end up as stray characters in front of the
    // first field.
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
      bytes.remove_prefix(kByteOrderMark.size());
    text_ = cp437::FromUtf8(bytes, '?');
  } else {
    text_ = std::string(bytes);
  }
  pos_ = 0;
}

void TextFile::CheckNotAtEnd() const {
  if (AtEnd()) throw Failure(failure::kInputPastEnd, "text file ends too soon");
}

bool TextFile::AtLineEnd() const {
  if (pos_ >= text_.size()) return true;
  if (text_[pos_] == '\n') return true;
  // A carriage return ends a line only when a line feed follows; a lone one stays in the text as
  // data.
  return text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
}

void TextFile::SkipLineEnd() {
  if (pos_ < text_.size() && text_[pos_] == '\r' && pos_ + 1 < text_.size() &&
      text_[pos_ + 1] == '\n')
    pos_ += 2;
  else if (pos_ < text_.size() && text_[pos_] == '\n')
    pos_ += 1;
}

std::string TextFile::ReadLine() {
  CheckNotAtEnd();
  std::size_t start = pos_;
  while (!AtLineEnd()) ++pos_;
  std::string line = text_.substr(start, pos_ - start);
  SkipLineEnd();
  return line;
}

std::string TextFile::ReadField() {
  CheckNotAtEnd();
  while (!AtLineEnd() && IsBlank(text_[pos_])) ++pos_;
  std::string field;
  if (!AtLineEnd() && text_[pos_] == '"') {
    ++pos_;
    // Quoted text keeps its blanks at both ends, while an unquoted field loses them. A missing
    // closing quote ends the field at the line end, so it cannot swallow the next line.
    std::size_t start = pos_;
    while (!AtLineEnd() && text_[pos_] != '"') ++pos_;
    field = text_.substr(start, pos_ - start);
    // Whatever stands between the closing quote and the separator is not
    // part of the field.
    while (!AtLineEnd() && text_[pos_] != ',') ++pos_;
  } else {
    std::size_t start = pos_;
    while (!AtLineEnd() && text_[pos_] != ',') ++pos_;
    field = TrimRight(std::string_view(text_).substr(start, pos_ - start));
  }
  if (!AtLineEnd())
    ++pos_;  // the comma: the next field follows on this line
  else
    SkipLineEnd();
  return field;
}

std::int16_t TextFile::ReadNumber() { return ToInt16(TextNumber(ReadField())); }

// Reads the number at the start of the text and ignores what follows it: "1 2.5x" is 12.5. Text
// without digits there, such as "" or "-", gives 0.
double TextNumber(std::string_view text) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && IsIgnored(text[i])) ++i;
  };
  // Skips blanks before testing, so after a true result text[i] is in range and is the character
  // tested.
  auto at = [&](auto pred) {
    skip();
    return i < text.size() && pred(text[i]);
  };

  // The number is gathered in the plain form from_chars reads; the sign is
  // kept apart because from_chars takes no "+".
  bool negative = false;
  std::string plain;
  bool any_digit = false;
  if (at([](char c) { return c == '+' || c == '-'; })) negative = text[i++] == '-';
  while (at(IsDigit)) {
    plain += text[i++];
    any_digit = true;
  }
  if (at([](char c) { return c == '.'; })) {
    ++i;
    plain += '.';
    while (at(IsDigit)) {
      plain += text[i++];
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  if (plain.front() == '.') plain.insert(plain.begin(), '0');
  bool exponent_negative = false;
  // D marks an exponent just as E does, but from_chars knows only e, so 1D3 is passed on as 1e3.
  if (at([](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; })) {
    std::size_t mark = i++;
    std::string exponent;
    if (at([](char c) { return c == '+' || c == '-'; })) exponent_negative = text[i++] == '-';
    while (at(IsDigit)) exponent += text[i++];
    if (exponent.empty()) {
      i = mark;  // "12E" is 12: the letter does not fit without digits
    } else {
      plain += 'e';
      if (exponent_negative) plain += '-';
      plain += exponent;
    }
  }

  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  (void)end;
  // from_chars leaves value unchanged when the result is out of range, so the exponent's sign
  // picks the outcome: 1E999 becomes infinity, 1E-999 becomes 0.
  if (ec == std::errc::result_out_of_range)
    value = exponent_negative ? 0.0 : std::numeric_limits<double>::infinity();
  return negative ? -value : value;
}

}  // namespace quilop
