// The till's small central files (CENTRAL.CFG, CENTRAL.STA, CENTRAL.VER,
// CENTRAL.DEL) are lines of plain text: read whole, then taken a line at a
// time. Unlike the menu files they are never converted (a conninfo is
// passed to libpq byte for byte).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilop::central {

// The lines of a text, each without its line end (LF, or CR LF); a last
// line without a line end is still a line.
std::vector<std::string> TextLines(std::string_view text);

// A file's name in a folder; the name alone for the current folder ("").
std::string InFolder(std::string_view folder, std::string_view name);

}  // namespace quilop::central
