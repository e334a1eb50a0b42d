# Checks whether a built program carries the test variant's change counter
# (tests/seam/change_stop.cpp), by the name of the variable it reads, which nothing
# else in the setup holds:
#   cmake -DFILE=<program> -DEXPECT=absent|present -P cmake/check_no_seam.cmake
# The shipped setup must not carry it (the pipeline runs this on every build of it);
# the test variant must, or the check proves nothing.
set(MARKER "SETUP_CHANGE_STOP")
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "check_no_seam: ${FILE} does not exist")
endif()
file(STRINGS "${FILE}" hits REGEX "${MARKER}" LIMIT_COUNT 1)
if(EXPECT STREQUAL "present")
  if(NOT hits)
    message(FATAL_ERROR "check_no_seam: ${FILE} does not carry the change counter (no \"${MARKER}\")")
  endif()
  message(STATUS "check_no_seam: ${FILE} carries the change counter, as a test variant must")
else()
  if(hits)
    message(FATAL_ERROR "check_no_seam: ${FILE} carries the test variant's change counter (\"${MARKER}\"): "
      "tests/seam/change_stop.cpp was linked into a setup that ships")
  endif()
  message(STATUS "check_no_seam: ${FILE} carries no change counter")
endif()
