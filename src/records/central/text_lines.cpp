/*
 * Splits a text already in memory into lines, and joins a file name to its folder.
 */
#include "records/central/text_lines.h"

#include <filesystem>

namespace quilop::central {

std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    // After a last line without LF this lands one past size(), which ends the loop just as well.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string InFolder(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace quilop::central
