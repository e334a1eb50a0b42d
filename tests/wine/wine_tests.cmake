# Windows-side tests (target tree), run under Wine by the host tree's ctest.
#
#   tests/wine/test_*.cpp   one GoogleTest program each, linked with the engine
#   tests/e2e/driver*.cpp   the end-to-end driver library
#   tests/e2e/test_*.cpp    one scenario program each, linked with the driver and engine
#   tests/programs/*.cpp    programs the tests start as other processes (tests/programs/NAME.exe)
#   tests/libraries/*.cpp   libraries the tests plant beside a program (tests/libraries/NAME.dll)
#   tests/hooks/*.cpp       libraries a driver's hook brings into the setup (tests/hooks/NAME.dll)
#
# Every program is registered in ${CMAKE_BINARY_DIR}/wine_tests.cmake, which the host
# tree's ctest includes. The tests there share one fixture: wine.suite_setup starts one
# Xvfb on a free display and makes one template Wine prefix for the run;
# wine.suite_cleanup stops the Xvfb again. Each test clones the template into a prefix
# of its own and runs its program through tests/harness/run_wine_test.sh, so the tests
# can run in parallel. A test_NAME.pre.sh beside a test's source is run on the host
# before the program, a test_NAME.post.sh after the program passed (see
# tests/harness/README.md). Scenarios named test_platform_win64* run in a 64-bit prefix
# instead: their fixture wine.suite_setup64 makes a 64-bit template once per run, only
# when such a scenario is in the run.

set(WINE_TEST_TIMEOUT 150 CACHE STRING "Seconds a Windows-side test program may run under Wine")

if(DEFINED HOST_BINARY_DIR)
  set(WINE_SUITE_DIR ${HOST_BINARY_DIR}/wine-suite)
else()
  set(WINE_SUITE_DIR ${CMAKE_BINARY_DIR}/wine-suite)
endif()
set(WINE_HARNESS_DIR ${CMAKE_SOURCE_DIR}/tests/harness)

# The test variant of the setup that ends itself at a chosen change (tests/seam).
include(${CMAKE_SOURCE_DIR}/tests/seam/seam.cmake)

file(GLOB WINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.cpp)
file(GLOB E2E_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.cpp)
file(GLOB E2E_DRIVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/driver*.cpp)

# The standard resources without the payload, shared by all test programs.
add_library(test_resources OBJECT ${WINE_HARNESS_DIR}/test_resources.rc)
target_include_directories(test_resources PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/generated)
# windres reports no dependencies: rebuild when any resource script or file changes.
file(GLOB TEST_RESOURCE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
set_property(SOURCE ${WINE_HARNESS_DIR}/test_resources.rc APPEND PROPERTY OBJECT_DEPENDS ${TEST_RESOURCE_INPUTS}
  ${CMAKE_BINARY_DIR}/generated/edition_values.h ${CMAKE_BINARY_DIR}/generated/setup.manifest ${AGREEMENT_FILE})

set(WINE_WINDOW_DUMP "")
if(E2E_DRIVER_SOURCES)
  add_library(e2e_driver STATIC ${E2E_DRIVER_SOURCES})
  target_include_directories(e2e_driver PUBLIC ${CMAKE_SOURCE_DIR}/tests/e2e)
  target_compile_options(e2e_driver PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_libraries(e2e_driver PUBLIC engine GTest::gtest)
  # Prints the windows on the screen for the runner when a test is stuck.
  add_executable(harness_window_dump ${WINE_HARNESS_DIR}/window_dump.cpp)
  set_target_properties(harness_window_dump PROPERTIES OUTPUT_NAME window_dump
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/harness)
  target_compile_options(harness_window_dump PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(harness_window_dump PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(harness_window_dump PRIVATE e2e_driver)
  set(WINE_WINDOW_DUMP $<TARGET_FILE:harness_window_dump>)
endif()

# Programs that tests start as other processes: tests/programs/NAME.cpp becomes
# ${CMAKE_BINARY_DIR}/tests/programs/NAME.exe (found through TARGET_DIR).
file(GLOB TEST_PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/programs/*.cpp)
set(TEST_PROGRAM_TARGETS "")
foreach(src ${TEST_PROGRAM_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(program_${name} WIN32 ${src})
  set_target_properties(program_${name} PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs)
  target_compile_options(program_${name} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(program_${name} PRIVATE -static -static-libgcc -static-libstdc++ -mwindows)
  list(APPEND TEST_PROGRAM_TARGETS program_${name})
endforeach()

# Libraries that tests plant beside a program under other names: tests/libraries/NAME.cpp
# becomes ${CMAKE_BINARY_DIR}/tests/libraries/NAME.dll (found through TARGET_DIR). They
# are built without the C runtime, with DllMain as their entry, so that they import
# KERNEL32 alone.
file(GLOB TEST_LIBRARY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/libraries/*.cpp)
foreach(src ${TEST_LIBRARY_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_library(library_${name} SHARED ${src})
  set_target_properties(library_${name} PROPERTIES OUTPUT_NAME ${name} PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libraries)
  target_compile_options(library_${name} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(library_${name} PRIVATE -nostdlib -Wl,-e,_DllMain@12 -s)
  target_link_libraries(library_${name} PRIVATE kernel32)
  list(APPEND TEST_PROGRAM_TARGETS library_${name})
endforeach()

# Libraries that a hook brings into another process: tests/hooks/NAME.cpp becomes
# ${CMAKE_BINARY_DIR}/tests/hooks/NAME.dll (found through TARGET_DIR), its procedures
# exported by their plain names.
file(GLOB TEST_HOOK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/hooks/*.cpp)
foreach(src ${TEST_HOOK_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_library(hook_${name} SHARED ${src})
  set_target_properties(hook_${name} PROPERTIES OUTPUT_NAME ${name} PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/hooks)
  target_include_directories(hook_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(hook_${name} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(hook_${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  target_link_libraries(hook_${name} PRIVATE user32 kernel32)
  list(APPEND TEST_PROGRAM_TARGETS hook_${name})
endforeach()

# Adds one test program; its ctest entry is collected in WINE_CTEST_LINES.
set(WINE_CTEST_LINES "")
function(add_wine_test_program kind src)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  set(target ${kind}_${name})
  add_executable(${target} ${src} $<TARGET_OBJECTS:test_resources>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${kind})
  target_compile_options(${target} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  target_compile_definitions(${target} PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(kind STREQUAL "e2e")
    target_link_libraries(${target} PRIVATE e2e_driver)
  endif()
  target_link_libraries(${target} PRIVATE engine GTest::gtest GTest::gtest_main)
  if(TARGET setup_stub)
    add_dependencies(${target} setup_stub setup_changes)
  endif()
  if(TEST_PROGRAM_TARGETS)
    add_dependencies(${target} ${TEST_PROGRAM_TARGETS})
  endif()
  set(test ${kind}.${name})
  # The platform scenarios: a 64-bit prefix (Debian's wine64) for test_platform_win64*.
  set(template "template")
  set(fixtures "wine_suite")
  if(name MATCHES "^test_platform_win64")
    set(template "template64")
    set(fixtures "wine_suite;wine_suite64")
  endif()
  # The change matrix's program run by ctest takes its sample (two points of each of its
  # four cases, every point with four restarts): about 80 s on 15 cores, more than the
  # other programs' limit on 2 (scripts/change-matrix.sh sets a limit of its own).
  set(timeout ${WINE_TEST_TIMEOUT})
  if(name STREQUAL "test_fault_matrix_changes")
    set(timeout 480)
  endif()
  set(line "add_test(\"${test}\" \"/bin/bash\" \"${WINE_HARNESS_DIR}/run_wine_test.sh\"")
  string(APPEND line " \"--suite\" \"${WINE_SUITE_DIR}\" \"--name\" \"${test}\" \"--template\" \"${template}\"")
  string(APPEND line " \"--timeout\" \"${timeout}\" \"--pre\" \"${dir}/${name}.pre.sh\"")
  string(APPEND line " \"--post\" \"${dir}/${name}.post.sh\" \"--dump\" \"${WINE_WINDOW_DUMP}\"")
  string(APPEND line " \"--exe\" \"$<TARGET_FILE:${target}>\")\n")
  set(labels "wine")
  if(NOT kind STREQUAL "wine")
    set(labels "wine;${kind}")
  endif()
  # The fault matrix's long runs (every hard stop point) are left out of the default
  # run (scripts/test.sh) and run by scripts/fault-matrix.sh.
  if(name MATCHES "^test_fault_matrix")
    set(labels "${labels};matrix")
  endif()
  # The scenarios on other platform settings (a 64-bit prefix, other Windows versions).
  if(name MATCHES "^test_platform_")
    set(labels "${labels};platform")
  endif()
  math(EXPR ctest_timeout "${timeout} + 60")
  string(APPEND line "set_tests_properties(\"${test}\" PROPERTIES FIXTURES_REQUIRED \"${fixtures}\""
    " LABELS \"${labels}\" TIMEOUT ${ctest_timeout} ENVIRONMENT \"${WINE_TEST_ENVIRONMENT}\")\n")
  set(WINE_CTEST_LINES "${WINE_CTEST_LINES}${line}" PARENT_SCOPE)
endfunction()

# Facts every test program and post-check gets (host paths; the runner adds the
# Windows form of the setup's path as SETUP_EXE).
set(WINE_TEST_ENVIRONMENT "SETUP_EXE_HOST=${SETUP_EXE};TARGET_DIR=${CMAKE_BINARY_DIR};SOURCE_DIR=${CMAKE_SOURCE_DIR}")
if(DEFINED HOST_BINARY_DIR)
  string(APPEND WINE_TEST_ENVIRONMENT ";BUILD_DIR=${HOST_BINARY_DIR}")
else()
  string(APPEND WINE_TEST_ENVIRONMENT ";BUILD_DIR=${CMAKE_BINARY_DIR}")
endif()
if(DEFINED SIGNING_CA)
  string(APPEND WINE_TEST_ENVIRONMENT ";SIGNING_CA=${SIGNING_CA}")
endif()

foreach(src ${WINE_TEST_SOURCES})
  add_wine_test_program(wine ${src})
endforeach()
if(TARGET e2e_driver)
  foreach(src ${E2E_TEST_SOURCES})
    add_wine_test_program(e2e ${src})
  endforeach()
endif()

set(fixture "")
string(APPEND fixture "add_test(\"wine.suite_setup\" \"/bin/bash\" \"${WINE_HARNESS_DIR}/suite_setup.sh\" \"${WINE_SUITE_DIR}\")\n")
string(APPEND fixture "set_tests_properties(\"wine.suite_setup\" PROPERTIES FIXTURES_SETUP wine_suite LABELS wine TIMEOUT 240)\n")
# The 64-bit template, after the 32-bit fixture (it shares its Xvfb); the 32-bit
# fixture's clean-up removes it.
string(APPEND fixture "add_test(\"wine.suite_setup64\" \"/bin/bash\" \"${WINE_HARNESS_DIR}/suite_setup64.sh\" \"${WINE_SUITE_DIR}\")\n")
string(APPEND fixture "set_tests_properties(\"wine.suite_setup64\" PROPERTIES FIXTURES_SETUP wine_suite64 FIXTURES_REQUIRED wine_suite LABELS wine TIMEOUT 240)\n")
string(APPEND fixture "add_test(\"wine.suite_cleanup\" \"/bin/bash\" \"${WINE_HARNESS_DIR}/suite_cleanup.sh\" \"${WINE_SUITE_DIR}\")\n")
string(APPEND fixture "set_tests_properties(\"wine.suite_cleanup\" PROPERTIES FIXTURES_CLEANUP wine_suite LABELS wine TIMEOUT 60)\n")
# The seam's own build check: the shipped setup lacks the change counter, the test
# variant carries it (so that the check of the shipped one can fail).
set(SEAM_CHECK ${CMAKE_SOURCE_DIR}/cmake/check_no_seam.cmake)
string(APPEND fixture "add_test(\"seam.shipped_setup_lacks_the_counter\" \"${CMAKE_COMMAND}\" \"-DFILE=${SETUP_EXE}\" \"-DEXPECT=absent\" \"-P\" \"${SEAM_CHECK}\")\n")
string(APPEND fixture "add_test(\"seam.test_variant_carries_the_counter\" \"${CMAKE_COMMAND}\" \"-DFILE=${CHANGES_SETUP_EXE}\" \"-DEXPECT=present\" \"-P\" \"${SEAM_CHECK}\")\n")
string(APPEND fixture "set_tests_properties(\"seam.shipped_setup_lacks_the_counter\" \"seam.test_variant_carries_the_counter\" PROPERTIES LABELS seam)\n")

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/wine_tests.cmake
  CONTENT "# Generated by tests/wine/wine_tests.cmake: the Windows-side tests, run under Wine.\n${fixture}${WINE_CTEST_LINES}")
