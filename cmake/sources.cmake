# Source lists shared by both trees.
#
# The portable core (no windows.h): payload stream, context model, payload method
# readers, CRC-32, the PE format (field offsets and image checksum) and the
# uninstaller-image layout. The setup, the packer and the host tests compile these same
# files.
set(PORTABLE_SOURCE_NAMES
  install/crc32.cpp
  install/payload_stream.cpp
  install/context_model.cpp
  install/payload.cpp
  install/pe_format.cpp
  install/image_layout.cpp
)
set(PORTABLE_SOURCES)
foreach(p ${PORTABLE_SOURCE_NAMES})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${p})
    list(APPEND PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/${p})
  endif()
endforeach()

# Everything else under the engine folders is Win32 code of the setup. The entry
# point stays out of the library so that test programs can link the engine.
if(SETUP_TARGET)
  file(GLOB ENGINE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/base/*.cpp
    ${CMAKE_SOURCE_DIR}/startup/*.cpp
    ${CMAKE_SOURCE_DIR}/ui/*.cpp
    ${CMAKE_SOURCE_DIR}/sequence/*.cpp
    ${CMAKE_SOURCE_DIR}/install/*.cpp
    ${CMAKE_SOURCE_DIR}/rollback/*.cpp
    ${CMAKE_SOURCE_DIR}/inuse/*.cpp)
  list(REMOVE_ITEM ENGINE_SOURCES ${CMAKE_SOURCE_DIR}/startup/entry.cpp)
  foreach(p ${PORTABLE_SOURCES})
    list(REMOVE_ITEM ENGINE_SOURCES ${p})
  endforeach()
endif()
