// Text files written by hand with a text editor: the menu files and the
// ticket form. The whole file is read at once, then handed out line by line
// or field by field, the way the installer laid it out.
//
// Encoding. A file in code page 437 is taken byte for byte. A file that is
// valid UTF-8 and holds at least one character beyond ASCII (what a modern
// editor writes) is converted to code page 437 first: a leading byte order
// mark is dropped and every character the code page lacks becomes "?".
//
// Lines end with CR LF or with LF alone; the line end is never part of what
// a read returns. A last line without a line end is still a line.
//
// Reads, each starting where the previous one stopped:
// - ReadLine: the rest of the current line, unchanged (commas, quotes and
//   blanks kept); the next read starts on the next line.
// - ReadField: skips leading blanks and tabs, then takes the text up to the
//   first comma or the line end, without its trailing blanks. A field that
//   starts with a double quote runs to the closing quote and may hold blanks
//   and commas; whatever follows the closing quote up to the comma or line
//   end is skipped. A comma lets the next field start on the same line, so
//   "5,30" holds two fields; a line holding nothing gives the empty field.
// - ReadNumber: a field read as a number by the number value rule (NumberValue),
//   rounded to the nearest whole number (halves to even). A field that is
//   not a number reads as 0 ("abc" is 0, "12abc" is 12); a value outside
//   -32768 to 32767 fails with kOverflow.
// Any read that finds no line left fails with kInputPastEnd: the file is
// shorter than its reader needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilop {

class TextFile {
 public:
  // Reads the file (any letter case of the name; ReadWholeFile, a retry
  // unit); kFileNotFound when it is missing, the matching failure for any
  // other error of the system.
  explicit TextFile(std::string_view name);

  // A file already in memory, bytes as a file would hold them.
  static TextFile FromBytes(std::string_view bytes);

  std::string ReadLine();
  std::string ReadField();
  std::int16_t ReadNumber();

  // True when no line is left to read.
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  TextFile() = default;
  void Take(std::string_view bytes);
  void CheckNotAtEnd() const;
  // Steps over the line end at pos_ (CR LF or LF), if one stands there.
  void SkipLineEnd();
  bool AtLineEnd() const;

  std::string text_;  // code page 437
  std::size_t pos_ = 0;
};

}  // namespace quilop
