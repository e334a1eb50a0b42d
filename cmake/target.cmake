# Target tree (i686 mingw-w64): the engine library, the setup stub, the sample
# publication, the Windows-side test programs, and the pipeline that packs and signs
# the setup.

enable_language(RC)
set(WIN32_COMPILE_OPTIONS -Wall -Wextra -O2 -ffunction-sections -fdata-sections)
# The resource section must stay the last section, and two links of the same objects
# must give the same bytes (no time stamp): the uninstaller image's signature depends on
# both. The programs keep their base relocations, so that the loader may place them at
# any address (--dynamicbase; a system that enforces address randomisation refuses an
# image without relocations), in a .reloc section before the resources
# (cmake/section_order.cmake writes the linker script), and declare that they are
# aware of terminal server sessions (--tsaware: no per-session compatibility
# redirection of their registry and system-folder accesses).
set(SECTION_ORDER_SCRIPT ${CMAKE_BINARY_DIR}/generated/section_order.x)
execute_process(COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DOUT=${SECTION_ORDER_SCRIPT}
    -P ${CMAKE_SOURCE_DIR}/cmake/section_order.cmake
  RESULT_VARIABLE section_order_result)
if(NOT section_order_result EQUAL 0)
  message(FATAL_ERROR "could not write the linker script ${SECTION_ORDER_SCRIPT}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/section_order.cmake)
set(WIN32_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -s
  -Wl,--dynamicbase -Wl,--tsaware -Wl,-T,${SECTION_ORDER_SCRIPT} -Wl,--no-insert-timestamp -Wl,--gc-sections)
# The setup's sections begin at page-aligned file offsets, so that Wine maps its
# resource section (the payload, up to the whole setup's size) from the file rather than
# reading it into memory at start; Windows maps an image's sections from the file at any
# file alignment.
set(SETUP_LINK_OPTIONS -Wl,--file-alignment,4096)
# Only libraries that Windows maps from its own list may be imported (the packer's
# check-imports refuses a setup that imports another, tools/packer/import_check.h);
# every other library is loaded at run time by its system-directory path. uuid is a
# static library of interface identifiers.
set(WIN32_LIBS comdlg32 shell32 ole32 oleaut32 uuid advapi32 user32 gdi32 kernel32)

# The shipped programs (the setup, whose image is also the uninstaller, and the sample
# publication) are compiled and linked with the win32 thread variant of the toolchain
# (cmake/win32_threads.sh), so that the runtime linked into them imports nothing that
# Windows 2000 lacks; packer check-imports checks every imported function against the
# list of what that version exports (tools/packer/windows2000_exports.cpp). The test
# programs keep the toolchain's posix variant: GoogleTest and the drivers use
# std::mutex and std::thread, which the win32 variant of this compiler does not have.
function(use_win32_threads target)
  set(launcher sh ${CMAKE_SOURCE_DIR}/cmake/win32_threads.sh)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}" C_COMPILER_LAUNCHER "${launcher}"
    CXX_LINKER_LAUNCHER "${launcher}" C_LINKER_LAUNCHER "${launcher}")
endfunction()

# The decoder's compiled loops in the 32-bit build (its children-ahead run is written by
# hand; the runs of few input bits, which long runs of one value take, and single bytes
# are compiled): GCC's code hoisting and sinking move loads of the model's fields and
# the register updates across the MPS test, and with seven registers the values are then
# spilled. With the two turned off, 4,000,000 zero bytes decode through the item reader
# under Wine 5% faster; text and program code, which take the hand-written run, the
# same. The host build gains nothing, so only here.
set_source_files_properties(${CMAKE_SOURCE_DIR}/install/context_model.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-code-hoisting;-fno-tree-sink")
# The engine twice from the same sources: `shipped_engine` (win32 thread variant) for
# the shipped programs, `engine` (posix variant) for the test programs and benchmarks.
foreach(library engine shipped_engine)
  add_library(${library} STATIC ${ENGINE_SOURCES} ${PORTABLE_SOURCES})
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${library} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_compile_definitions(${library} PUBLIC _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
  target_link_libraries(${library} PUBLIC ${WIN32_LIBS})
endforeach()
use_win32_threads(shipped_engine)

# Benchmark of the target build (not a test): the decoder through the item reader, with
# the engine's compile options, run under Wine by scripts/bench-codec.sh.
add_executable(bench_decode ${CMAKE_SOURCE_DIR}/bench/wine/bench_decode.cpp)
target_compile_options(bench_decode PRIVATE ${WIN32_COMPILE_OPTIONS})
target_link_options(bench_decode PRIVATE ${WIN32_LINK_OPTIONS})
target_link_libraries(bench_decode PRIVATE engine)

# Generated in the build tree: the expected CRCs of the install item table and the
# resource script of the payload (the pipeline below writes both).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)

include(${CMAKE_SOURCE_DIR}/cmake/pipeline.cmake)
include(${CMAKE_SOURCE_DIR}/tests/imports/imports.cmake)

# Windows-side tests: GoogleTest built for the target from Debian's sources.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/gtest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

include(${CMAKE_SOURCE_DIR}/tests/wine/wine_tests.cmake OPTIONAL)
