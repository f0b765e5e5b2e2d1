// The page's files (HTML, script, style sheet), built into the program from
// src/office/page/ (cmake/EmbedFiles.cmake), so the office page needs
// nothing from outside: no network, no file beside the program.
#pragma once

#include <string_view>
#include <vector>

namespace quilop::office {

struct Asset {
  std::string_view name;  // the file's name in src/office/page/
  std::string_view bytes;
};

const std::vector<Asset>& PageAssets();
// The asset of that name; empty bytes when there is none.
std::string_view FindAsset(std::string_view name);

}  // namespace quilop::office
