/*
 * Turns a file's bytes into one code page 437 string and moves a single position forward through
 * it. Both ways of building a TextFile go through Take, which sets the text and rewinds the
 * position. Reads then collect up to a separator and step past it, so their order matters.
 */
#include "platform/storage/text_file.h"


#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/fixed_text.h"
#include "platform/numbers.h"

namespace quilop {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TextFile::TextFile(std::string_view name) { Take(ReadWholeFile(name)); }

TextFile TextFile::FromBytes(std::string_view bytes) {
  TextFile file;
  file.Take(bytes);
  return file;
}

void TextFile::Take(std::string_view bytes) {
  if (cp437::LooksLikeUtf8(bytes)) {
    // Left in place, the mark would be converted to a "?" at the head of the first line.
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
  // A CR without LF is ordinary text; SkipLineEnd must apply the same test, or reads would stop at
  // an end they cannot pass.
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
    std::size_t start = pos_;
    while (!AtLineEnd() && text_[pos_] != '"') ++pos_;
    // Without a closing quote the field stops at the line end.
    field = text_.substr(start, pos_ - start);
    // Whatever stands between the closing quote and the separator is not
    // part of the field.
    while (!AtLineEnd() && text_[pos_] != ',') ++pos_;
  } else {
    std::size_t start = pos_;
    while (!AtLineEnd() && text_[pos_] != ',') ++pos_;
    field = TrimRight(std::string_view(text_).substr(start, pos_ - start));
  }
  // After "5," and a line end, the next read gives an empty field; if the file stops at that
  // comma, it fails.
  if (!AtLineEnd())
    ++pos_;  // the comma: the next field follows on this line
  else
    SkipLineEnd();
  return field;
}

// The field is consumed before conversion, so after kOverflow reading resumes behind it.
std::int16_t TextFile::ReadNumber() { return ToInt16(NumberValue(ReadField())); }


}  // namespace quilop
