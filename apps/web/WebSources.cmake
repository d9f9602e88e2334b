# The library's sources in the WebAssembly build, included by
# src/CMakeLists.txt in place of finding the system's libraries. The catalog
# database is taken out; xxHash, which the catalog record uses, is
# header-only. RDML files are read and written with zlib, libzip and libxml2
# built to WebAssembly by apps/web/deps/build.sh into DZ_WEB_DEPS_PREFIX.
set(dz_web_left_out catalog/catalog.cpp)
foreach(source IN LISTS dz_web_left_out)
  string(REGEX MATCH "^[a-z]+" subsystem ${source})
  get_target_property(sources dz_${subsystem} SOURCES)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  set_property(TARGET dz_${subsystem} PROPERTY SOURCES ${sources})
endforeach()

if(NOT EXISTS "${DZ_WEB_DEPS_PREFIX}/lib/libxml2.a")
  message(FATAL_ERROR "DZ_WEB_DEPS_PREFIX (${DZ_WEB_DEPS_PREFIX}) holds no built zlib, libzip and libxml2: "
    "scripts/web.sh builds them")
endif()
add_library(dz_web_zlib STATIC IMPORTED)
set_target_properties(dz_web_zlib PROPERTIES IMPORTED_LOCATION ${DZ_WEB_DEPS_PREFIX}/lib/libz.a
  INTERFACE_INCLUDE_DIRECTORIES ${DZ_WEB_DEPS_PREFIX}/include)
add_library(dz_web_libzip STATIC IMPORTED)
set_target_properties(dz_web_libzip PROPERTIES IMPORTED_LOCATION ${DZ_WEB_DEPS_PREFIX}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${DZ_WEB_DEPS_PREFIX}/include INTERFACE_LINK_LIBRARIES dz_web_zlib)
add_library(dz_web_libxml2 STATIC IMPORTED)
set_target_properties(dz_web_libxml2 PROPERTIES IMPORTED_LOCATION ${DZ_WEB_DEPS_PREFIX}/lib/libxml2.a
  INTERFACE_INCLUDE_DIRECTORIES ${DZ_WEB_DEPS_PREFIX}/include/libxml2 INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC)
target_link_libraries(dz_exchange PRIVATE dz_web_libzip dz_web_libxml2)
# The qPCR subsystem walks RDML documents itself, and writes JSON.
target_link_libraries(dz_qpcr PRIVATE dz_web_libxml2)
target_include_directories(dz_qpcr SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
# xxHash's declarations, for the catalog record.
target_include_directories(dz_catalog SYSTEM PRIVATE ${DZ_WEB_INCLUDE_DIR})
target_compile_definitions(dz_catalog PRIVATE XXH_INLINE_ALL)
set(DZ_EXTERNAL_LIBS)
