# libFuzzer targets of the portable payload core, built with clang when it is
# available (whatever compiler the host tree uses), each run for a fixed number of
# inputs as part of the host tests.
set(FUZZ_SOURCES ${PORTABLE_SOURCES})
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(FUZZ_CLANGXX ${CMAKE_CXX_COMPILER})
else()
  find_program(FUZZ_CLANGXX NAMES clang++ clang++-14 clang++-15 clang++-16)
endif()

if(FUZZ_CLANGXX AND FUZZ_SOURCES)
  set(FUZZ_FLAGS -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
      -I${CMAKE_SOURCE_DIR})
  foreach(name fuzz_context_decoder fuzz_image_layout)
    set(src ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp)
    set(out ${CMAKE_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${FUZZ_CLANGXX} ${FUZZ_FLAGS} ${src} ${FUZZ_SOURCES} -o ${out}
      DEPENDS ${src} ${FUZZ_SOURCES} ${CMAKE_SOURCE_DIR}/tests/host/pe_fixture.h
              ${CMAKE_SOURCE_DIR}/install/payload_stream.h ${CMAKE_SOURCE_DIR}/install/context_model.h
              ${CMAKE_SOURCE_DIR}/install/payload.h ${CMAKE_SOURCE_DIR}/install/image_layout.h
              ${CMAKE_SOURCE_DIR}/install/pe_format.h
      COMMENT "Building libFuzzer target ${name}"
      VERBATIM)
    add_custom_target(${name}_build ALL DEPENDS ${out})
    add_test(NAME host_${name} COMMAND ${out} -runs=20000 -seed=1 -max_len=1024)
  endforeach()
else()
  message(STATUS "clang not found: the fuzz targets are not built")
endif()
