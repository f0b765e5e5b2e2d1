# Writes OUTPUT, a C++ source holding the bytes of every file of FOLDER as
# the office page's assets (src/office/assets.h), run at build time:
#   cmake -DFOLDER=... -DOUTPUT=... -P cmake/EmbedFiles.cmake
file(GLOB files RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(name ${files})
  file(READ ${FOLDER}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${i}[] = {${bytes} 0};\n")
  string(APPEND entries "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(kAsset${i}), ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by cmake/EmbedFiles.cmake from src/office/page/: do not edit.
#include \"office/assets.h\"

namespace quilop::office {
namespace {
${arrays}}  // namespace

const std::vector<Asset>& PageAssets() {
  static const std::vector<Asset> assets = {
${entries}  };
  return assets;
}

std::string_view FindAsset(std::string_view name) {
  for (const Asset& a : PageAssets())
    if (a.name == name) return a.bytes;
  return {};
}

}  // namespace quilop::office
")
# Only a real change touches the file, so nothing is rebuilt for nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
