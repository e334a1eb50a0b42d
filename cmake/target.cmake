# Target tree (i686 mingw-w64): the engine library, the setup stub, the sample
# publication, the Windows-side test programs, and the pipeline that packs and signs
# the setup.

enable_language(RC)
set(WIN32_COMPILE_OPTIONS -Wall -Wextra -O2 -ffunction-sections -fdata-sections)
# The resource section must stay the last section (no .reloc after it), and two links
# of the same objects must give the same bytes (no time stamp): the uninstaller image's
# signature depends on both.
set(WIN32_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -s
  -Wl,--disable-reloc-section -Wl,--no-insert-timestamp -Wl,--gc-sections)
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

add_library(engine STATIC ${ENGINE_SOURCES} ${PORTABLE_SOURCES})
# The decoder's hot loop in the 32-bit build: GCC's code hoisting and sinking move
# loads of the model's fields and the register updates across the MPS test, and with
# seven registers the values are then spilled. Without the two, decoding through the
# item reader under Wine is 9-10% faster (the host build gains nothing, so only here).
set_source_files_properties(${CMAKE_SOURCE_DIR}/install/context_model.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-code-hoisting;-fno-tree-sink")
target_include_directories(engine PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(engine PRIVATE ${WIN32_COMPILE_OPTIONS})
target_compile_definitions(engine PUBLIC _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
target_link_libraries(engine PUBLIC ${WIN32_LIBS})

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

# Windows-side tests: GoogleTest built for the target from Debian's sources.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/gtest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

include(${CMAKE_SOURCE_DIR}/tests/wine/wine_tests.cmake OPTIONAL)
