#include "toolkit/windows/file_list.h"

#include <algorithm>
#include <string>

#include "platform/fixed_text.h"
#include "platform/storage/files.h"

namespace quilop {

void ListFiles(Console& con, std::string_view pattern) {
  constexpr std::size_t kWidth = 16;
  for (const std::string& name : ListMatching(pattern)) {
    // A name longer than a column takes as many columns as it needs, so the
    // next name still starts on a column boundary.
    std::size_t width = (std::max<std::size_t>(name.size(), 1) + kWidth - 1) / kWidth * kWidth;
    const int column = con.Cursor().column;
    if (column > 1 && column - 1 + width > static_cast<std::size_t>(kColumns)) con.LineEnd();
    con.PutText(PadRight(name, width));
  }
  if (con.Cursor().column > 1) con.LineEnd();
}

}  // namespace quilop
