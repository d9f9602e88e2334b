# Writes the header that carries the report's script and style sheet in the
# library: each file as an array of its bytes (a 0 byte after them) and its
# size.
#   cmake -DSOURCE_DIR=<src/render/report> -DOUTPUT=<header> -P EmbedReportAssets.cmake

# Sixteen bytes a line (CMake's expressions have no counted repeats).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
set(text "// Generated from src/render/report/ by cmake/EmbedReportAssets.cmake: do not edit.\n")
string(APPEND text "#pragma once\n\n#include <cstddef>\n\nnamespace dz::render::assets {\n")
foreach(pair IN ITEMS "kReportJs=report.js" "kReportCss=report.css")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  string(APPEND text "\n// ${file}\ninline constexpr unsigned char ${name}[] = {\n${bytes}0x00};\n")
  string(APPEND text "inline constexpr std::size_t ${name}Size = ${size};\n")
endforeach()
string(APPEND text "\n}  // namespace dz::render::assets\n")
file(WRITE "${OUTPUT}" "${text}")
