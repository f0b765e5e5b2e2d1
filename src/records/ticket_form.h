// The ticket form: the margin, header and footer lines of every receipt,
// in a text file the installer writes and anyone may edit (code page 437 or
// UTF-8, lines ended by CR LF or LF, as the menu files):
//   the margin, a whole number alone on its line (blanks before it allowed)
//   H, the number of header lines, then H lines taken whole (blanks kept)
//   F, the number of footer lines, then F lines taken whole
// Anything after the last footer line is ignored. Format and examples:
// docs/file-formats/sales.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage/text_file.h"

namespace quilop {

// Spelled as the desk has always spelled it; names match in any letter case.
inline constexpr char kTicketFormFile[] = "TIcKET.FRM";

// At most this many header lines, and as many footer lines.
inline constexpr int kMaxTicketFormLines = 10;

struct TicketForm {
  std::int16_t margin = 1;           // the print column where indented lines start
  std::vector<std::string> header;   // code page 437, as they stand in the file
  std::vector<std::string> footer;
  bool operator==(const TicketForm&) const = default;
};

// Reads the ticket form file. Fails with kFileNotFound when it is missing,
// kInputPastEnd when it ends before the lines its counts announce,
// kBadTicketForm for a count above 10, kOverflow for a number beyond
// -32768 to 32767. A count of 0 or below reads no line.
TicketForm ReadTicketForm();

// The same from a file already opened (or made from bytes in a test).
TicketForm ReadTicketForm(TextFile& file);

}  // namespace quilop
