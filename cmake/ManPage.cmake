# Writes a program's man page from its help (PROGRAM -h) with man_page.awk,
# and its copy compressed for installing (gzip -9n: no name, no time).
#   cmake -DPROGRAM=... -DNAME=... -DVERSION=... -DSUMMARY=... -DAWK=... -DGZIP=...
#         -DOUTPUT=<page.1> -P ManPage.cmake          (writes <page.1> and <page.1>.gz)
foreach(var PROGRAM NAME VERSION SUMMARY AWK GZIP OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: -D${var}=... is missing")
  endif()
endforeach()
execute_process(COMMAND "${PROGRAM}" -h
  COMMAND "${AWK}" -f "${CMAKE_CURRENT_LIST_DIR}/man_page.awk" -v "name=${NAME}" -v section=1
    -v "version=${VERSION}" -v "summary=${SUMMARY}" -v "manual=User Commands"
  OUTPUT_FILE "${OUTPUT}.part"
  RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${NAME}'s man page: '${PROGRAM} -h' and awk ended with ${results}")
endif()
execute_process(COMMAND "${GZIP}" -9n -c "${OUTPUT}.part" OUTPUT_FILE "${OUTPUT}.gz.part" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}.part" "${OUTPUT}.gz.part")
  message(FATAL_ERROR "${NAME}'s man page: gzip failed (${failed})")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
file(RENAME "${OUTPUT}.gz.part" "${OUTPUT}.gz")
