# Host tree: the packer, the data generator, host tests, fuzzers and benchmarks, and
# the target tree driven as an external project. All tests, host and Wine, are run by
# this tree's ctest.

include(ExternalProject)
enable_testing()

set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -Wall -Wextra")

option(SETUP_SANITIZE "Build the host tests with address and undefined-behaviour sanitizers" ON)

add_library(portable STATIC ${PORTABLE_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(portable PUBLIC ${CMAKE_SOURCE_DIR})

# Host tools: every .cpp of tools/packer is the packer; publication/gen is the
# generator of the publication's data files.
file(GLOB PACKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/packer/*.cpp)
if(PACKER_SOURCES)
  add_executable(packer ${PACKER_SOURCES})
  target_link_libraries(packer PRIVATE portable)
endif()
file(GLOB DATAGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/publication/gen/*.cpp)
if(DATAGEN_SOURCES)
  add_executable(datagen ${DATAGEN_SOURCES})
endif()

# Host unit tests: one program from tests/host, linked with the portable core and the
# packer's library sources (everything of tools/packer except its main).
find_package(GTest REQUIRED)
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
set(PACKER_LIB_SOURCES ${PACKER_SOURCES})
list(FILTER PACKER_LIB_SOURCES EXCLUDE REGEX "/main\\.cpp$")
if(HOST_TEST_SOURCES)
  add_executable(host_tests ${HOST_TEST_SOURCES} ${PORTABLE_SOURCES} ${PACKER_LIB_SOURCES})
  target_include_directories(host_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(host_tests PRIVATE GTest::gtest GTest::gtest_main)
  if(SETUP_SANITIZE)
    target_compile_options(host_tests PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(host_tests PRIVATE -fsanitize=address,undefined)
  endif()
  target_compile_definitions(host_tests PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}" BUILD_DIR="${CMAKE_BINARY_DIR}")
  # The exhaustive checks take long; they run as a test of their own, beside the rest.
  add_test(NAME host_tests COMMAND host_tests --gtest_filter=-Exhaustive*)
  add_test(NAME host_tests.exhaustive COMMAND host_tests --gtest_filter=Exhaustive*)
  set_tests_properties(host_tests.exhaustive PROPERTIES TIMEOUT 900)
endif()

# Benchmarks (not tests): every bench/*.cpp is a program of its own.
find_package(benchmark QUIET)
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(benchmark_FOUND)
  foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${PORTABLE_SOURCES} ${PACKER_LIB_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -O2)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
    target_compile_definitions(${name} PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}" BUILD_DIR="${CMAKE_BINARY_DIR}")
  endforeach()
endif()

include(${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz.cmake OPTIONAL)

# The target tree: the setup, the publication and every Windows-side test program.
set(TARGET_BINARY_DIR ${CMAKE_BINARY_DIR}/target)
set(target_deps)
set(target_args)
if(TARGET packer)
  list(APPEND target_deps packer)
  list(APPEND target_args -DPACKER=$<TARGET_FILE:packer>)
endif()
if(TARGET datagen)
  list(APPEND target_deps datagen)
  list(APPEND target_args -DDATAGEN=$<TARGET_FILE:datagen>)
endif()
ExternalProject_Add(target_tree
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${TARGET_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DHOST_BINARY_DIR=${CMAKE_BINARY_DIR}
    ${target_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ${target_deps}
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

# The Windows-side tests are listed by the target tree in a file that ctest reads
# when it runs (the list exists only once that tree is built).
file(WRITE ${CMAKE_BINARY_DIR}/wine_tests_include.cmake
  "include(\"${TARGET_BINARY_DIR}/wine_tests.cmake\" OPTIONAL)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/wine_tests_include.cmake)

# scripts/make-setup.sh on a publisher's folder of small files and on each bad folder,
# with this tree's packer; it builds its setups in publisher-tests/script.
if(TARGET packer AND TARGET datagen)
  add_test(NAME scripts.make_setup
    COMMAND ${CMAKE_COMMAND} -E env PACKER=$<TARGET_FILE:packer> DATAGEN=$<TARGET_FILE:datagen>
      bash ${CMAKE_SOURCE_DIR}/tests/scripts/test_make_setup.sh ${CMAKE_BINARY_DIR}/publisher-tests/script)
  set_tests_properties(scripts.make_setup PROPERTIES LABELS scripts TIMEOUT 450)
endif()

# The signature of the uninstaller image that the final setup writes, verified against
# the build's signing CA (the pipeline of the target tree made both).
if(TARGET packer)
  add_test(NAME packer.uninstaller_signature
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/verify-uninstaller-signature.sh $<TARGET_FILE:packer>
      ${TARGET_BINARY_DIR}/QuillmarkAtlasSetup.exe ${TARGET_BINARY_DIR}/signing/ca.pem ${CMAKE_BINARY_DIR}/packer-tests)
endif()

# The import check on one program linked with each thread variant (tests/imports).
if(TARGET packer)
  add_test(NAME imports.thread_variants
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/test_thread_variants.sh $<TARGET_FILE:packer>
      ${TARGET_BINARY_DIR}/tests/imports)
endif()

# Dependencies point one way: the engine folders (install/, rollback/, inuse/) include
# nothing from ui/, which uses them. The check prints the files that do.
add_test(NAME layout.engine_includes_no_ui
  COMMAND sh -c "found=$(grep -rl --include='*.cpp' --include='*.h' '#include \"ui/' install rollback inuse 2>/dev/null); echo \"$found\"; test -z \"$found\""
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# The floors of the product folders (base/, the primitives, sequence/, ui/ and startup/):
# no include runs upward, no module depends on itself through others, no header global
# is written from another folder, and neither kind of mutable global passes its limit.
# The check prints the include lines between folders, any circle and the counts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layout.include_layers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/include-layers.py --check --check-limits
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
