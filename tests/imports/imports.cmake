# Fixtures of the import check (target tree): tests/imports/guarded_static.cpp linked
# with the shipped programs' link options, once with the toolchain's posix thread
# variant and once with the win32 variant that the shipped programs use. The host
# tree's test imports.thread_variants runs packer check-imports on both.
#
#   ${CMAKE_BINARY_DIR}/tests/imports/guarded-static-posix.exe
#   ${CMAKE_BINARY_DIR}/tests/imports/guarded-static-win32.exe
foreach(variant posix win32)
  add_executable(guarded_static_${variant} WIN32 ${CMAKE_SOURCE_DIR}/tests/imports/guarded_static.cpp)
  target_compile_options(guarded_static_${variant} PRIVATE ${WIN32_COMPILE_OPTIONS})
  target_link_options(guarded_static_${variant} PRIVATE ${WIN32_LINK_OPTIONS} -mwindows)
  set_target_properties(guarded_static_${variant} PROPERTIES OUTPUT_NAME guarded-static-${variant}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/imports)
endforeach()
use_win32_threads(guarded_static_win32)
