# Writes the version of the source, as release-tools/version works it out (its
# rule is in release-tools/README.md), into version.txt, blankpbm/version.h and
# the manual page, each only when it changed: a build follows a new commit
# without rebuilding what did not change. What a commit's history says of it is
# kept in version-cache.txt, so that a build asks again only after a new commit.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT_DIR=DIR -DMANUAL_PAGE=IN -P version.cmake
execute_process(COMMAND ${SOURCE_DIR}/release-tools/version -C ${SOURCE_DIR}
  --cache ${OUTPUT_DIR}/version-cache.txt
  RESULT_VARIABLE failed OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed OR version STREQUAL "")
  message(FATAL_ERROR "release-tools/version gave no version of ${SOURCE_DIR}")
endif()
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.txt CONTENT "${version}\n")
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/include/blankpbm/version.h
  CONTENT "#define BLANKPBM_VERSION \"${version}\"\n")
set(blankpbm_version ${version})
configure_file(${MANUAL_PAGE} ${OUTPUT_DIR}/blankpbm.1 @ONLY)
