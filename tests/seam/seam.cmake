# The test variant of the setup (target tree): the same entry object, shipped engine and final
# resources as the shipped setup, with the change counter of tests/seam/change_stop.cpp
# linked before the engine library, so that the linker takes its BeginCountingChanges
# and CountChange and never pulls the engine's inert base/change_count.cpp object.
# The packer sets the payload's method codes and the checksum as for the shipped setup;
# the uninstaller it writes is not the signed image (its code differs), which nothing
# of the matrix depends on.
#
#   ${CMAKE_BINARY_DIR}/tests/seam/QuillmarkAtlasSetupChanges.exe
add_executable(setup_changes_link WIN32 $<TARGET_OBJECTS:setup_entry> ${CMAKE_SOURCE_DIR}/tests/seam/change_stop.cpp
  ${GEN}/final/setup_final.rc)
target_link_libraries(setup_changes_link PRIVATE shipped_engine)
use_win32_threads(setup_changes_link)
target_compile_options(setup_changes_link PRIVATE ${WIN32_COMPILE_OPTIONS})
target_link_options(setup_changes_link PRIVATE ${WIN32_LINK_OPTIONS} -mwindows)
target_include_directories(setup_changes_link PRIVATE ${GEN}/final ${GEN} ${CMAKE_SOURCE_DIR}/resources)
set_target_properties(setup_changes_link PROPERTIES OUTPUT_NAME setup-changes-link RUNTIME_OUTPUT_DIRECTORY ${SIGN_DIR})
add_dependencies(setup_changes_link setup_stub)

set(CHANGES_SETUP_EXE ${CMAKE_BINARY_DIR}/tests/seam/QuillmarkAtlasSetupChanges.exe)
add_custom_command(OUTPUT ${CHANGES_SETUP_EXE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/seam
  COMMAND ${PACKER} fix --table ${GEN}/payload.table --in $<TARGET_FILE:setup_changes_link> --out ${CHANGES_SETUP_EXE}
  COMMAND ${CMAKE_COMMAND} -DFILE=${CHANGES_SETUP_EXE} -DEXPECT=present -P ${CMAKE_SOURCE_DIR}/cmake/check_no_seam.cmake
  DEPENDS ${PACKER} setup_changes_link ${GEN}/payload.table ${CMAKE_SOURCE_DIR}/cmake/check_no_seam.cmake
  COMMENT "Packing the test variant of the setup (the change counter)"
  VERBATIM)
add_custom_target(setup_changes ALL DEPENDS ${CHANGES_SETUP_EXE})
