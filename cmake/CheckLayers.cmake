# Fails when a source file of one subsystem includes a header that is not
# its own, not the exported interface and not another subsystem's internal
# interface (src/<name>/include/<name>/...). Quoted includes only; system
# headers are not checked.
#   cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(breaches "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" owner "${file}")
  get_filename_component(here "${SOURCE_DIR}/${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" first "${header}")
    set(ok FALSE)
    if(header MATCHES "\\.\\." OR header MATCHES "^/")
      set(ok FALSE)
    elseif(header MATCHES "^dorovodoz/")
      set(ok TRUE)
    elseif(EXISTS "${here}/${header}" OR EXISTS "${SOURCE_DIR}/${owner}/${header}")
      set(ok TRUE)
    elseif(EXISTS "${SOURCE_DIR}/${first}/include/${header}")
      set(ok TRUE)
    endif()
    if(NOT ok)
      string(APPEND breaches "  src/${file}: #include \"${header}\"\n")
    endif()
  endforeach()
endforeach()
if(breaches)
  message(FATAL_ERROR "Includes that reach into another subsystem's private headers "
    "(use the exported interface or src/<name>/include/<name>/):\n${breaches}")
endif()
