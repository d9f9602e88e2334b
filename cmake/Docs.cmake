# The documents installed with the project, the Debian package's among
# them: tracelet's man page, made from its help at build time, and
# share/doc/dorovodoz with the copyright file (packaging/copyright, in
# Debian's machine-readable format) and a changelog made from the version.
# Both documents are compressed as Debian wants them (gzip -9n).

find_program(DZ_AWK NAMES awk mawk gawk REQUIRED)
find_program(DZ_GZIP gzip REQUIRED)

set(dz_man_page ${PROJECT_BINARY_DIR}/man/tracelet.1)
add_custom_command(OUTPUT ${dz_man_page} ${dz_man_page}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracelet> -DNAME=tracelet -DVERSION=${PROJECT_VERSION}
    "-DSUMMARY=converts the data files of laboratory instruments to text, XML and other formats"
    -DAWK=${DZ_AWK} -DGZIP=${DZ_GZIP} -DOUTPUT=${dz_man_page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
  DEPENDS tracelet ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake ${PROJECT_SOURCE_DIR}/cmake/man_page.awk
  COMMENT "Writing tracelet's man page from its help"
  VERBATIM)
add_custom_target(tracelet_man_page ALL DEPENDS ${dz_man_page}.gz)
install(FILES ${dz_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog of a package built from this tree: one entry, for the
# version, dated now (or at SOURCE_DATE_EPOCH, for a reproducible package).
set(dz_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/dorovodoz)
string(TIMESTAMP dz_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(dz_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
file(CONFIGURE OUTPUT ${dz_changelog} CONTENT "dorovodoz (${PROJECT_VERSION}) unstable; urgency=medium

  * DORovodoz ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${dz_changelog_date}
")
execute_process(COMMAND ${DZ_GZIP} -9n -c ${dz_changelog} OUTPUT_FILE ${dz_changelog}.gz
  RESULT_VARIABLE dz_failed)
if(dz_failed)
  message(FATAL_ERROR "gzip could not compress ${dz_changelog}")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${dz_changelog}.gz DESTINATION ${dz_doc_dir})
