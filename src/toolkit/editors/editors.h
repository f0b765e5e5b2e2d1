// The line and password editors and their prompt windows: every text typed
// into the program (but the working day) goes through them.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/console.h"

namespace quilop {

// Edits text in a field of `length` cells at (row, column). insert_mode is
// the one insert/overwrite flag of the whole run (the desk state keeps it):
// Ins toggles it and nothing else changes it. On return text is padded with
// blanks to length and exit_key holds the key that ended editing ("" for
// Enter). Alphanumeric fields take codes 32 to 178, numeric ones the digits;
// both take blank and period.
void EditLine(Console& con, bool& insert_mode, int column, int row, int length,
              bool alphanumeric, std::string& text, std::string& exit_key);

// Reads a password into a field of dashes, showing an asterisk per
// character; the incoming text is ignored. Esc and Enter both end it. On
// return text is padded to length.
void EditPassword(Console& con, int column, int row, int length, bool alphanumeric,
                  std::string& text);

// A question in a box on row 12 with a 30-cell answer field; the answer
// without trailing blanks, "" for Esc.
std::string AskText(Console& con, bool& insert_mode, std::string_view message);

// A password question in a box on row 12 with a 15-cell masked field; the
// answer padded to 15, or "" when only blanks were typed.
std::string AskPassword(Console& con, std::string_view message);

// text without the count characters starting at the 1-based position.
std::string DeleteChars(std::string_view text, int position, int count);
// text with `inserted` placed before the 1-based position.
std::string InsertChars(std::string_view text, std::string_view inserted, int position);

}  // namespace quilop
