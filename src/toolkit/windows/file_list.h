// A list of the files of the current folder, as the print window shows it.
#pragma once

#include <string_view>

#include "platform/terminal/console.h"

namespace quilop {

// The names of the current folder matching pattern ("*.NUM": "*" and "?"
// wildcards, letter case ignored, ListMatching of platform/storage/files.h),
// written into the print window in columns of 16, sorted by name. A name
// longer than a column takes as many columns as it needs; the list ends
// with a line end.
void ListFiles(Console& con, std::string_view pattern);

}  // namespace quilop
