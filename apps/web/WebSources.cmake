# The library's sources in the WebAssembly build, included by
# src/CMakeLists.txt in place of finding libzip, libxml2, SQLite and
# xxHash, which the toolchain does not have. The catalog database and the
# zip and XML parsing of RDML files are taken out; rdml_unavailable.cpp
# stands in for the latter, so that an RDML input or export fails with
# words. xxHash, which the catalog record uses, is header-only.
set(dz_web_left_out exchange/zip_member.cpp exchange/rdml_document.cpp catalog/catalog.cpp)
foreach(source IN LISTS dz_web_left_out)
  string(REGEX MATCH "^[a-z]+" subsystem ${source})
  get_target_property(sources dz_${subsystem} SOURCES)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  set_property(TARGET dz_${subsystem} PROPERTY SOURCES ${sources})
endforeach()
target_sources(dz_exchange PRIVATE ${PROJECT_SOURCE_DIR}/apps/web/rdml_unavailable.cpp)
foreach(subsystem IN ITEMS exchange qpcr catalog)
  # The declarations of the headers they include (libxml2's, xxHash).
  target_include_directories(dz_${subsystem} SYSTEM PRIVATE ${DZ_WEB_INCLUDE_DIR})
endforeach()
target_compile_definitions(dz_catalog PRIVATE XXH_INLINE_ALL)
target_include_directories(dz_qpcr SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
set(DZ_EXTERNAL_LIBS)
